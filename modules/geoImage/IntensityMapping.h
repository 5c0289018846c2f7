#pragma once

#include "modules/geoImage/HistogramSettings.h"

#include <QImage>

class QReadWriteLock;

// Maps count 16-bit samples through the process-wide intensity table built for
// settings; source and target may be the same buffer. Only the first channel
// range (lo, hi) and the gamma take part:
// - lo and hi equal (fuzzily): every sample becomes hi, clamped to 0..65535;
// - the identity (lo 0, hi 65535, gamma 1): the samples are copied;
// - otherwise entry i = round((i - lo) · 65535 / (hi - lo)) for gamma 1, else
//   round(((i - lo) / (hi - lo))^gamma · 65535), 0 below lo, halves away from
//   zero, clamped to 0..65535.
// The table is rebuilt only when settings differ from its key. With
// keepFourthChannel 1 the samples at indices 3, 7, 11, ... are copied unchanged.
void applyIntensityTable(const quint16 *source, quint16 *target, int count, const HistogramSettings &settings,
                         int keepFourthChannel);

// Whether a and b map samples alike: the same first channel range (the
// overall range where there is none) and gamma, fuzzily. The view range and
// the other channels' ranges do not take part.
bool mapsAlike(const HistogramSettings &a, const HistogramSettings &b);

// Rebuilds the table for settings unless its key already equals them; takes
// the table's write lock itself.
void updateIntensityTable(IntensityTable &table, const HistogramSettings &settings);

// The same mapping for pictures with 8 bits per sample (grey, indexed, 24- and
// 32-bit colour) through a 256-entry table of its own: every byte of the
// picture (alpha and row padding included) is mapped, the colour table of an
// indexed picture is kept. Entries are truncated, not rounded. A picture of
// another sample size gives a null QImage and a warning.
QImage applyIntensityTable8(const QImage &image, const HistogramSettings &settings);

// The mapping of applyIntensityTable for callers that divide the work among
// threads themselves. While it lives it holds the table's read lock (only when
// the table is needed), so the table cannot change under it; keep it short-lived
// and never rebuild the table on the same thread meanwhile.
class IntensityMapper
{
public:
    explicit IntensityMapper(const HistogramSettings &settings);
    ~IntensityMapper();
    Q_DISABLE_COPY_MOVE(IntensityMapper)

    // The samples come out unchanged.
    bool isIdentity() const { return m_mode == Mode::Copy; }

    // Runs on the calling thread; may be called from several threads at once.
    // The fourth-channel rule counts indices from source.
    void map(const quint16 *source, quint16 *target, qsizetype count, bool keepFourthChannel = false) const;

private:
    enum class Mode {
        Constant,
        Copy,
        Table
    };

    Mode m_mode = Mode::Copy;
    quint16 m_constant = 0;
    const quint16 *m_table = nullptr;
    QReadWriteLock *m_lock = nullptr;
};
