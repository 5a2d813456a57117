// The host's axes turned to a saved file's, for every saver: with +Y up (as
// glTF defines it and OBJ readers assume), (x, y, z) -> (x, z, -y); with +Z
// up, the host's own.
#ifndef QM_EXPORT_AXISTURN_H
#define QM_EXPORT_AXISTURN_H

#include "SaveSettings.h"

inline void TurnAxes(const float* host, float* out, UpAxis up) {
  if (up == UpAxis::Y) {
    out[0] = host[0];
    out[1] = host[2];
    out[2] = -host[1];
  } else {
    out[0] = host[0];
    out[1] = host[1];
    out[2] = host[2];
  }
}

#endif  // QM_EXPORT_AXISTURN_H
