#pragma once

#include "upload/upload_control.h"

// The two ways the windows act on the upload worker: Send's start path and
// Terminate's stop path.
class UploadPaths {
 public:
  virtual ~UploadPaths() = default;
  // Stops a running upload (as Terminate does), then starts a new worker.
  virtual void StartUpload() = 0;
  // While an upload runs: stops the worker, cleans up after it and sets the
  // progress to 1. Does nothing when idle.
  virtual void StopUpload() = 0;
};

// Send and Terminate on the real worker.
class ControlUploadPaths : public UploadPaths {
 public:
  explicit ControlUploadPaths(UploadControl& control) : control_(control) {}
  void StartUpload() override { control_.StartUpload(); }
  void StopUpload() override { control_.StopUpload(); }

 private:
  UploadControl& control_;
};
