#pragma once
// Bar-code pictures: Code 128, Code 39 and QR Code, black on white.

#include <string>
#include <string_view>

#include "platform/uBitmap.h"

namespace qrv {

struct TBarcodeOptions {
  // "Code128", "Code39" or "QR" (also "QRCode"), ignoring case.
  std::string Symbology = "Code128";
  int ModuleSize = 1;   // pixels per module (narrowest bar)
  int Height = 50;      // bar height in modules (linear symbols; QR is square)
  bool ShowText = false;  // the data as text under a linear symbol
};

// Raises EConvertError naming an unknown symbology, or with the encoder's message for data
// the symbology cannot hold.
TBitmap RenderBarcode(std::string_view data, const TBarcodeOptions& options);
// Modules across the symbol, without quiet zones.
int BarcodeModules(std::string_view data, const TBarcodeOptions& options);
void SaveBarcodeBmp(std::string_view data, const TBarcodeOptions& options, const std::string& path);

}  // namespace qrv
