// Owners of GLib and GObject references, for the desktop layers of both
// players: each releases what it holds exactly once, as g_autoptr does in
// C, and moves like std::unique_ptr.
#pragma once

#include <glib-object.h>

#include <memory>

namespace drovane {

// The deleter that hands a pointer back to its GLib release function.
template <auto Release>
struct TGRelease {
  template <typename T>
  void operator()(T* pointer) const noexcept {
    Release(pointer);
  }
};

// A reference to a GObject (a widget, a web view, a settings object, ...).
template <typename T>
using TGObjectRef = std::unique_ptr<T, TGRelease<g_object_unref>>;
// Memory that GLib allocated (g_free): strings, arrays of bytes.
template <typename T = char>
using TGMemory = std::unique_ptr<T, TGRelease<g_free>>;
using TGChars = TGMemory<char>;
using TGErrorRef = std::unique_ptr<GError, TGRelease<g_error_free>>;
using TGBytesRef = std::unique_ptr<GBytes, TGRelease<g_bytes_unref>>;
using TGStrings = std::unique_ptr<char*, TGRelease<g_strfreev>>;
using TGKeyFileRef = std::unique_ptr<GKeyFile, TGRelease<g_key_file_free>>;
using TGMappedFileRef = std::unique_ptr<GMappedFile, TGRelease<g_mapped_file_unref>>;

// Takes a reference of its own to an object the caller keeps (g_object_ref).
template <typename T>
TGObjectRef<T> RetainGObject(T* object) {
  return TGObjectRef<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Takes over a new object whose first reference is floating (a widget):
// the reference is sunk, and the owner holds it.
template <typename T>
TGObjectRef<T> SinkGObject(T* object) {
  if (object) g_object_ref_sink(object);
  return TGObjectRef<T>(object);
}

}  // namespace drovane
