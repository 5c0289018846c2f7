#pragma once

#include <QtGlobal>

// Narrows 16-bit samples to bytes by a linear stretch from lower..upper to
// 0..255. A lower bound above the upper one collapses the range to the single
// value upper. Blocks of 16 samples use fixed-point vector arithmetic, the last
// count % 16 samples an exact division, so a sample's byte depends only on its
// value and on whether its index lies in that tail. With bounds 0..65535 every
// byte is exactly the high byte of its sample on both paths.
// Source and target must not overlap. Runs an OpenMP loop for long runs.
void stretch16To8(const quint16 *source, uchar *target, int count, quint16 lower, quint16 upper);

// The same result on the calling thread only, for callers that already divide
// their work among threads (one row per iteration).
void stretch16To8Sequential(const quint16 *source, uchar *target, int count, quint16 lower, quint16 upper);
