#pragma once

// Owners for what GLib and GMime hand out: each reference, string or error
// has one owner that releases it on every path.

#include <glib-object.h>

#include <memory>

namespace zorvik {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// One reference to a GObject (a stream, parser, message, part ...).
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// A string GLib allocated for the caller.
using GChars = std::unique_ptr<char, GFree>;

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};

using GErrorOwner = std::unique_ptr<GError, GErrorFree>;

} // namespace zorvik
