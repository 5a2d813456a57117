// Turning host values into values a format can hold, counting every change.
#ifndef QM_EXPORT_VALUEFIX_H
#define QM_EXPORT_VALUEFIX_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "AxisTurn.h"
#include "Export.h"

// NaN becomes 0, the infinities the largest finite floats; `changed` counts.
inline float Finite(float value, int& changed) {
  if (std::isfinite(value)) return value;
  ++changed;
  if (std::isnan(value)) return 0.0f;
  return value > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
}

inline float Finite(float value, ExportNotes& notes) { return Finite(value, notes.adjustedValues); }

inline float Clamped01(float value, ExportNotes& notes) {
  if (value >= 0.0f && value <= 1.0f) return value;
  ++notes.adjustedValues;
  return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// A position or normal in the file's axes (AxisTurn.h), each part made
// finite.
inline void FiniteTurned(const float* position, UpAxis up, float* out, int& changed) {
  const float finite[3] = {Finite(position[0], changed), Finite(position[1], changed),
                           Finite(position[2], changed)};
  TurnAxes(finite, out, up);
}

inline void FiniteTurned(const float* position, UpAxis up, float* out, ExportNotes& notes) {
  FiniteTurned(position, up, out, notes.adjustedValues);
}

// glTF normals must be of unit length. One that is off by more than rounding
// (its length more than 1e-4 from 1) is normalised; one with no direction
// (zero, or not finite) becomes the host's +z.
inline void UnitNormal(const float* normal, UpAxis up, float* out, ExportNotes& notes) {
  // The common case first: a unit normal passes the test on its squared
  // length, which a part that is not finite fails.
  const float squared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
  if (squared >= 0.9998f && squared <= 1.0002f) {
    TurnAxes(normal, out, up);
    return;
  }
  ++notes.adjustedValues;  // once, however many of its parts change
  int ignored = 0;
  double v[3];
  for (int n = 0; n < 3; ++n) v[n] = Finite(normal[n], ignored);
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  float unit[3];
  for (int n = 0; n < 3; ++n)
    unit[n] = length > 1e-20 ? static_cast<float>(v[n] / length) : n == 2 ? 1.0f : 0.0f;
  TurnAxes(unit, out, up);
}

#endif  // QM_EXPORT_VALUEFIX_H
