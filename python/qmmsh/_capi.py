"""The C interface of libqmmsh (capi/qmmsh.h), bound with ctypes.

ctypes rather than a compiled extension module: an extension is built for one
Python version and one numpy ABI, and both have changed under Blender's add-ons
within two years (its Pythons went from 3.10 to 3.11 and 3.13, and numpy 2
changed numpy's ABI). A plain C library read through ctypes is the same file
for all of them, so one
build serves Debian's Python 3.11 and Blender's 3.11 and 3.13 alike. numpy's
arrays are filled in place through their data pointers, so nothing is lost in
speed: no Python code ever walks over vertices or triangles.
"""

import ctypes
import os

_HERE = os.path.dirname(os.path.abspath(__file__))
_LIBRARY = "libqmmsh.so"

c_int_p = ctypes.POINTER(ctypes.c_int)
c_float_p = ctypes.POINTER(ctypes.c_float)
c_uint16_p = ctypes.POINTER(ctypes.c_uint16)
c_int64_p = ctypes.POINTER(ctypes.c_int64)

OK = 0

# name: (restype, argtypes)
_FUNCTIONS = {
    "qmmsh_interface_version": (ctypes.c_int, []),
    "qmmsh_default_plugin": (ctypes.c_char_p, []),
    "qmmsh_default_memory_limit": (ctypes.c_uint64, []),
    "qmmsh_load": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint64]),
    "qmmsh_model_free": (None, [ctypes.c_void_p]),
    "qmmsh_model_status": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_model_error": (ctypes.c_char_p, [ctypes.c_void_p]),
    "qmmsh_model_message_count": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_model_message": (ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_int]),
    "qmmsh_model_limit_reached": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_model_total_frames": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_model_mesh_count": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_mesh_name": (ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_int]),
    "qmmsh_mesh_sizes": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_int_p, c_int_p, c_int_p,
                                        c_int_p]),
    "qmmsh_mesh_copy": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_float_p, c_float_p,
                                       c_float_p, c_uint16_p, c_uint16_p]),
    "qmmsh_marker_points": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_int_p, ctypes.c_int]),
    "qmmsh_model_material_count": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_material_name": (ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_int]),
    "qmmsh_material_values": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_float_p]),
    "qmmsh_parse_name": (ctypes.c_int, [ctypes.c_char_p, c_int_p, c_int_p, c_int_p, c_int_p,
                                        c_int_p, c_int_p]),
    "qmmsh_model_level_count": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_level": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_int_p, c_int_p, c_float_p]),
    "qmmsh_model_hardpoint_count": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_hardpoint": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_int_p, c_int_p, c_int_p,
                                       c_int_p, c_int_p, c_float_p]),
    "qmmsh_hardpoint_name": (ctypes.POINTER(ctypes.c_char), [ctypes.c_void_p, ctypes.c_int,
                                                             c_int_p]),
    "qmmsh_hardpoint_points": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_float_p]),
    "qmmsh_check_file": (ctypes.c_void_p, [ctypes.c_char_p]),
    "qmmsh_check_free": (None, [ctypes.c_void_p]),
    "qmmsh_check_status": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_check_error": (ctypes.c_char_p, [ctypes.c_void_p]),
    "qmmsh_check_finding_count": (ctypes.c_int, [ctypes.c_void_p]),
    "qmmsh_check_finding": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, c_int_p, c_int_p,
                                           c_int64_p, c_int_p, c_int_p, c_int_p, c_int_p]),
    "qmmsh_check_finding_text": (ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_int]),
    "qmmsh_check_finding_place": (ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_int]),
    "qmmsh_finding_kind_name": (ctypes.c_char_p, [ctypes.c_int]),
    "qmmsh_check_counts": (ctypes.c_int, [ctypes.c_void_p, c_int64_p, c_int64_p]),
}

INTERFACE_VERSION = 1

_library = None


def library_path():
    """libqmmsh.so in _lib/ beside this package, else in $QMMSH_LIBDIR."""
    bundled = os.path.join(_HERE, "_lib", _LIBRARY)
    if os.path.exists(bundled):
        return bundled
    folder = os.environ.get("QMMSH_LIBDIR")
    if folder:
        return os.path.join(os.path.abspath(folder), _LIBRARY)
    return bundled


def library():
    """The loaded library, its functions typed; loaded on first use, so that
    importing the package never fails for want of it."""
    global _library
    if _library is None:
        path = library_path()
        # By its path: the plug-in module and the host's libraries beside it
        # are found through its run path ($ORIGIN).
        loaded = ctypes.CDLL(path)
        for name, (restype, argtypes) in _FUNCTIONS.items():
            function = getattr(loaded, name)
            function.restype = restype
            function.argtypes = argtypes
        version = loaded.qmmsh_interface_version()
        if version != INTERFACE_VERSION:
            raise OSError("%s: interface version %d, this package reads version %d"
                          % (path, version, INTERFACE_VERSION))
        _library = loaded
    return _library


def pointer(array, kind):
    """The data pointer of a C-contiguous numpy array, for the bulk copies."""
    return array.ctypes.data_as(kind)
