#pragma once

class VQVideoBarcodeScannerWindowController;

namespace vl {

// Fills the launch hooks of the camera: the scanner window made by the first
// `videoBarcodeScannerIsUp` change, and the camera availability poll. The window controller
// lives until will-terminate, when the camera stops and the scanning thread is joined.
void installVideoCapture();

// The scanner window's controller once the first change made it, else null.
VQVideoBarcodeScannerWindowController *videoCaptureWindowController();

}  // namespace vl
