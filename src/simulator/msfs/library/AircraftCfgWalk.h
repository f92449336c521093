#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace tarn::simulator::msfs {

// One entry named aircraft.cfg found by the folder walk.
struct FoundCfg {
    QString path; // as found, below the folder walked
    bool link = false;
    bool regular = false; // a regular file itself, not a link
};

// Every entry named aircraft.cfg (in any case) below folder that is not a folder.
// Hidden files and folders are passed over, links to folders are not followed (not
// even one swapped in while the walk runs), and a folder that cannot be read is
// passed over without a message. Stops early when stop() says so; stop() is asked
// before each entry. Loader thread (and tests).
std::vector<FoundCfg> findAircraftCfgs(const QString &folder, const std::function<bool()> &stop);

} // namespace tarn::simulator::msfs
