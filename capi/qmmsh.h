/*
 * libqmmsh: the plug-in's import for readers in other languages (the Python
 * package qmmsh reads it with ctypes). Plain C types, opaque handles, and
 * errors as a code with a sentence.
 *
 * A file is imported exactly as qmhost imports it (hostrun/): the plug-in
 * module is loaded, its open-file dialog answered with the path, its message
 * boxes kept, the model held to a memory limit. The model is then read back
 * with the host library's bulk copies, straight into the caller's memory.
 * Beside the model, the file's own records (each group's hardpoints as the
 * file has them, the levels' red values) come from the import's walk, and
 * qmmsh_check gives the findings that `qmhost check` prints.
 *
 *   qmmsh_model* model = qmmsh_load("ship.msh", NULL, qmmsh_default_memory_limit());
 *   if (qmmsh_model_status(model) != QMMSH_OK) puts(qmmsh_model_error(model));
 *   ...
 *   qmmsh_model_free(model);
 *
 * Names and messages are the host's 8-bit strings, NUL-terminated. Indices
 * are the host model's. Loads run one at a time: the plug-in's dialogs are
 * the process's.
 */
#ifndef QMMSH_H
#define QMMSH_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define QMMSH_API __declspec(dllexport)
#else
#  define QMMSH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QMMSH_OK = 0,
  QMMSH_READ_ERROR = 1,   /* the file could not be read: no model */
  QMMSH_PLUGIN_ERROR = 2, /* the plug-in module could not be loaded or run */
  QMMSH_NO_MEMORY = 3,
  QMMSH_BAD_INDEX = 4
};

/* The interface's version, raised when a function changes. */
QMMSH_API int qmmsh_interface_version(void);

/* The plug-in module loaded when none is given: the one beside this library. */
QMMSH_API const char* qmmsh_default_plugin(void);
/* The memory limit qmhost gives a model by default: half of what the
   machine (or the control group) has. */
QMMSH_API uint64_t qmmsh_default_memory_limit(void);

typedef struct qmmsh_model qmmsh_model;

/* Imports `path` through the plug-in module `plugin` (NULL: the default) into
   a model that may hold `memory_limit` bytes (0: no limit). Always a handle,
   NULL only without memory for it; its status says whether a model was read. */
QMMSH_API qmmsh_model* qmmsh_load(const char* path, const char* plugin, uint64_t memory_limit);
QMMSH_API void qmmsh_model_free(qmmsh_model* model);

/* QMMSH_OK when the plug-in built a model (a damaged file too: see its
   messages); otherwise the error's code and why, as a clause. */
QMMSH_API int qmmsh_model_status(const qmmsh_model* model);
QMMSH_API const char* qmmsh_model_error(const qmmsh_model* model);

/* The plug-in's message boxes during the import, in order. */
QMMSH_API int qmmsh_model_message_count(const qmmsh_model* model);
QMMSH_API const char* qmmsh_model_message(const qmmsh_model* model, int index);
/* 1 when the model reached its memory limit. */
QMMSH_API int qmmsh_model_limit_reached(const qmmsh_model* model);
QMMSH_API int qmmsh_model_total_frames(const qmmsh_model* model);

QMMSH_API int qmmsh_model_mesh_count(const qmmsh_model* model);
QMMSH_API const char* qmmsh_mesh_name(const qmmsh_model* model, int mesh);
/* The mesh's material index (-1 none) and its counts; QMMSH_BAD_INDEX for no
   such mesh. */
QMMSH_API int qmmsh_mesh_sizes(const qmmsh_model* model, int mesh, int* material, int* vertices,
                               int* normals, int* triangles);
/* Copies the mesh into arrays sized by qmmsh_mesh_sizes: positions 3 floats
   a vertex, uvs 2, normals 3 a normal, triangles and triangle_normals 3
   indices a triangle. Any may be NULL to skip it. */
QMMSH_API int qmmsh_mesh_copy(const qmmsh_model* model, int mesh, float* positions, float* uvs,
                              float* normals, uint16_t* triangles, uint16_t* triangle_normals);
/* The indices of the marker mesh's vertices that are the hardpoints' points,
   ascending (the copies the import adds for the small triangles left out):
   at most `capacity` written, the number there are returned, -1 for no such
   mesh. */
QMMSH_API int qmmsh_marker_points(const qmmsh_model* model, int mesh, int* vertices, int capacity);

QMMSH_API int qmmsh_model_material_count(const qmmsh_model* model);
QMMSH_API const char* qmmsh_material_name(const qmmsh_model* model, int material);
/* 18 floats: ambient, diffuse, specular, emissive (r, g, b, a each), the
   shininess and the transparency, bit for bit as the host holds them. */
QMMSH_API int qmmsh_material_values(const qmmsh_model* model, int material, float* values);

/* What a host mesh's name says, by the import's naming scheme: its kind
   (0 level mesh, 1 mesh, 2 marker, 3 none of these), group, level and mesh
   numbers (-1 where none), where its text lies in the name (a level mesh's
   red as printed, a marker's hardpoint name) and whether the host's cut took
   the text's end. */
QMMSH_API int qmmsh_parse_name(const char* name, int* group, int* level, int* mesh, int* text_start,
                               int* text_length, int* cut);

/* The file's detail levels: group, level and the red value the file holds. */
QMMSH_API int qmmsh_model_level_count(const qmmsh_model* model);
QMMSH_API int qmmsh_level(const qmmsh_model* model, int index, int* group, int* level, float* red);

/* The file's hardpoints, one per record in file order: group, the place in
   the group, the family (0 none, 1 point, 2 pair, 3 triple), the number of
   points, the marker mesh it went into (-1 when the model has none), and 5
   floats of values: diffuse r, g, b, a and the shininess. */
QMMSH_API int qmmsh_model_hardpoint_count(const qmmsh_model* model);
QMMSH_API int qmmsh_hardpoint(const qmmsh_model* model, int index, int* group, int* place,
                              int* family, int* points, int* marker_mesh, float* values);
/* The name as the file has it, `length` bytes (no NUL inside). */
QMMSH_API const char* qmmsh_hardpoint_name(const qmmsh_model* model, int index, int* length);
/* 3 floats a point into `xyz`. */
QMMSH_API int qmmsh_hardpoint_points(const qmmsh_model* model, int index, float* xyz);

typedef struct qmmsh_check qmmsh_check;

/* Checks `path` as `qmhost check` does. Always a handle, NULL only without
   memory for it. */
QMMSH_API qmmsh_check* qmmsh_check_file(const char* path);
QMMSH_API void qmmsh_check_free(qmmsh_check* check);
QMMSH_API int qmmsh_check_status(const qmmsh_check* check);
QMMSH_API const char* qmmsh_check_error(const qmmsh_check* check);
QMMSH_API int qmmsh_check_finding_count(const qmmsh_check* check);
/* The finding's kind (see qmmsh_finding_kind_name), 1 for a note and 0 for an
   error, its byte offset, and its group, level, mesh and hardpoint (-1 where
   none). */
QMMSH_API int qmmsh_check_finding(const qmmsh_check* check, int index, int* kind, int* note,
                                  int64_t* offset, int* group, int* level, int* mesh,
                                  int* hardpoint);
/* The sentence qmhost check prints for it, and the place it names first. */
QMMSH_API const char* qmmsh_check_finding_text(const qmmsh_check* check, int index);
QMMSH_API const char* qmmsh_check_finding_place(const qmmsh_check* check, int index);
/* "truncated", "vertex_range_outside", ...; NULL past the last kind. */
QMMSH_API const char* qmmsh_finding_kind_name(int kind);
/* Errors and notes the walk met, those not kept included. */
QMMSH_API int qmmsh_check_counts(const qmmsh_check* check, int64_t* errors, int64_t* notes);

#ifdef __cplusplus
}
#endif

#endif /* QMMSH_H */
