#pragma once

// The application's haptic-feedback cues. This hardware gives none, so each cue is empty;
// the callers still place them where feedback belongs.
namespace AppHaptics {
inline void selection() {}
inline void success() {}
}
