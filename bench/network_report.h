#pragma once

#include <functional>
#include <string>
#include <vector>

#include "result_table.h"
#include "upload_measurement.h"

namespace bench {

// Uploads by the engine to the simulator through ser2net on 127.0.0.1, the
// way a receiver on another machine is reached (rfc2217://).
struct NetworkPath {
  std::vector<UploadMeasurement> paced;  // with the host's turns timed
  UploadMeasurement unpaced;
};

// `runs` paced uploads of `paced_image` and one unpaced upload of
// `unpaced_image`; each measurement says why it failed, ser2net missing
// included. `progress` is told what runs.
NetworkPath MeasureNetworkPath(const std::string& simulator, const std::string& paced_image,
                               const std::string& unpaced_image, int runs,
                               const std::function<void(const std::string&)>& progress);

// The paced line against its stop-and-wait limit and the host's turns of the
// fastest paced run, and the time per frame of the unpaced one.
void AddNetworkPath(ResultTable& table, const NetworkPath& path);

}  // namespace bench
