// Comportamenti comuni delle pagine: una finestra per ingrandire le immagini
// e i lettori audio. Ogni parte agisce solo se la pagina ha i suoi elementi,
// quindi su una pagina che non li contiene non fa nulla.
(function () {
  "use strict";

  // Finestra immagine: un clic su un'immagine con data-zoom la mostra grande
  // nel <dialog id="image-dialog">; un clic sulla finestra la chiude.
  const imageDialog = document.getElementById("image-dialog");
  if (imageDialog && typeof imageDialog.showModal === "function") {
    const dialogImage = imageDialog.querySelector("img");
    document.querySelectorAll("img[data-zoom]").forEach(function (img) {
      img.addEventListener("click", function () {
        if (dialogImage) {
          dialogImage.src = img.dataset.zoom || img.src;
          dialogImage.alt = img.alt;
        }
        imageDialog.showModal();
      });
    });
    imageDialog.addEventListener("click", function () {
      imageDialog.close();
    });
  }

  // Lettori audio: quando uno parte, gli altri si fermano.
  const players = document.querySelectorAll("audio.audio-player");
  players.forEach(function (player) {
    player.addEventListener("play", function () {
      players.forEach(function (other) {
        if (other !== player) {
          other.pause();
        }
      });
    });
  });
})();
