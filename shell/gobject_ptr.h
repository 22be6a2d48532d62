#pragma once
// Typed ownership around GLib's C objects. Private to the shell: includes GLib.

#include <memory>
#include <utility>

#include <glib-object.h>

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

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using gerror_ptr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace shell
