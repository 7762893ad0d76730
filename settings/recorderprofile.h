#pragma once
// The recorder the program works with, as its settings give it: the
// default station, the channels of one stored record and the point type of
// each, and how the link talks to it. The window and the command line each
// hold one profile and hand it to whatever needs one of these values;
// nothing else keeps them.
#include "linksettings.h"
#include "settingsfiles.h"

#include <QList>
#include <cstdint>

namespace settings {

// Channels in one stored record of the KM4706-SOIL: one, whatever the point
// types say (those also name the second real-time value).
inline constexpr int kRecordChannels = 1;

struct RecorderProfile {
    int station = 0;                    // the default station address (ModSet.set)
    int channelCount = kRecordChannels; // channels in one stored record
    // The point type of each channel as ModSet.set gives it: channel 1 as
    // read, channel 2 as a 16-bit whole number.
    QList<double> pointTypes{0, 0};
    LinkSettings link;                  // "快速通讯" (link.set)

    // The point type of channel `index` (from 0); 0 for one without.
    double pointType(int index) const { return pointTypes.value(index, 0); }
    void setPointTypes(double channel1, int channel2) { pointTypes = {channel1, double(int16_t(channel2))}; }
};

// The profile of ModSet.set's values and link.set's.
inline RecorderProfile ProfileOf(const ModSettings& mod, const LinkSettings& link = {}) {
    RecorderProfile p;
    p.station = int16_t(mod.defaultAddress);
    p.setPointTypes(mod.sensor1Type, mod.sensor2Type);
    p.link = link;
    return p;
}

}  // namespace settings
