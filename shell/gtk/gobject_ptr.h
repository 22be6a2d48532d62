#pragma once
// Typed ownership around the C objects of GLib, GTK and WebKit. Private to
// the shell: includes GLib and WebKit.

#include <memory>
#include <utility>

#include <glib-object.h>
#include <webkit2/webkit2.h>

namespace shell {

// Owns one reference to a GObject. `adopt` takes over a reference the caller
// already owns (the result of a *_new call); `ref` adds one of its own.
template <typename T>
class gobject_ptr {
 public:
  gobject_ptr() = default;
  static gobject_ptr adopt(T* object) {
    gobject_ptr p;
    p.object_ = object;
    return p;
  }
  static gobject_ptr ref(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  gobject_ptr(const gobject_ptr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  gobject_ptr(gobject_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  gobject_ptr& operator=(gobject_ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~gobject_ptr() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  T* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Refers to a GObject without holding it: null once the object is disposed
// (a window is destroyed), which GLib notes here itself. GLib keeps this
// object's address, so it neither moves nor copies. One thread only.
template <typename T>
class weak_gobject_ptr {
 public:
  weak_gobject_ptr() = default;
  explicit weak_gobject_ptr(T* object) { reset(object); }
  weak_gobject_ptr(const weak_gobject_ptr&) = delete;
  weak_gobject_ptr& operator=(const weak_gobject_ptr&) = delete;
  ~weak_gobject_ptr() { reset(nullptr); }
  void reset(T* object) {
    if (object_) g_object_remove_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
    object_ = object;
    if (object_) g_object_add_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
  }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using gerror_ptr = std::unique_ptr<GError, GErrorDeleter>;

// Sole ownership of a boxed or reference-counted value that is no GObject:
// one reference, or the value itself, dropped with its own function.
template <auto Free>
struct CFreeDeleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <typename T, auto Free>
using c_ptr = std::unique_ptr<T, CFreeDeleter<Free>>;

using gbytes_ptr = c_ptr<GBytes, g_bytes_unref>;
using gvariant_ptr = c_ptr<GVariant, g_variant_unref>;
using script_reply_ptr = c_ptr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using user_script_ptr = c_ptr<WebKitUserScript, webkit_user_script_unref>;
using application_info_ptr = c_ptr<WebKitApplicationInfo, webkit_application_info_unref>;
using proxy_settings_ptr = c_ptr<WebKitNetworkProxySettings, webkit_network_proxy_settings_free>;
using content_filter_ptr = c_ptr<WebKitUserContentFilter, webkit_user_content_filter_unref>;

// A list that owns a reference to each of its GObjects (what
// g_app_info_get_all and gtk_file_chooser_get_files give).
struct GObjectListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
  void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
using object_list_ptr = std::unique_ptr<GList, GObjectListDeleter>;
using object_slist_ptr = std::unique_ptr<GSList, GObjectListDeleter>;

}  // namespace shell
