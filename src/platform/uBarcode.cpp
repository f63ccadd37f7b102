/*
 * Turns text into a bar-code picture with the zint library. Encode fills a zint symbol from the
 * options; RenderBarcode has it drawn and copies the pixels into a TBitmap, while BarcodeModules
 * has it laid out without pixels and reads only its width. The symbol is freed when its owning
 * pointer goes out of scope, also when an exception is thrown.
 */
#include "platform/uBarcode.h"

#include <zint.h>

#include <fmt/format.h>
#include <memory>

#include "platform/uErrors.h"
#include "platform/uText.h"

namespace qrv {
namespace {

struct TSymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using TSymbol = std::unique_ptr<zint_symbol, TSymbolDeleter>;

int Symbology(std::string_view name) {
  if (IEquals(name, "Code128")) return BARCODE_CODE128;
  if (IEquals(name, "Code39")) return BARCODE_CODE39;
  if (IEquals(name, "QR") || IEquals(name, "QRCode")) return BARCODE_QRCODE;
  throw EConvertError(fmt::format("'{}' is not a known bar-code symbology", name));
}

TSymbol Encode(std::string_view data, const TBarcodeOptions& options, bool buffer) {
  TSymbol symbol(ZBarcode_Create());
  if (!symbol) throw std::bad_alloc();
  symbol->symbology = Symbology(options.Symbology);
  // At scale 1 zint draws a module 2 pixels wide, hence the half: ModuleSize 3 gives scale 1.5 and
  // 3 pixels. Sizes below 1 count as 1.
  symbol->scale = 0.5f * static_cast<float>(std::max(1, options.ModuleSize));
  symbol->height = static_cast<float>(std::max(1, options.Height));
  symbol->show_hrt = options.ShowText ? 1 : 0;
  symbol->whitespace_width = 0;
  symbol->input_mode = UNICODE_MODE;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const int length = static_cast<int>(data.size());
  const int rc = buffer ? ZBarcode_Encode_and_Buffer(symbol.get(), bytes, length, 0)
                        : ZBarcode_Encode(symbol.get(), bytes, length);
  // Codes below ZINT_ERROR are warnings that leave a usable symbol, so they pass. The message
  // copies errtxt before unwinding frees the symbol.
  if (rc >= ZINT_ERROR)
    throw EConvertError(fmt::format("Cannot encode \"{}\" as {}: {}", data, options.Symbology,
                                    symbol->errtxt));
  return symbol;
}

}  // namespace

TBitmap RenderBarcode(std::string_view data, const TBarcodeOptions& options) {
  TSymbol symbol = Encode(data, options, true);
  TBitmap bitmap;
  bitmap.Width = symbol->bitmap_width;
  bitmap.Height = symbol->bitmap_height;
  // The pixels belong to the symbol and go with it, so they are copied, 3 bytes each.
  bitmap.Rgb.assign(symbol->bitmap, symbol->bitmap + static_cast<std::size_t>(bitmap.Width) *
                                                         bitmap.Height * 3);
  return bitmap;
}

int BarcodeModules(std::string_view data, const TBarcodeOptions& options) {
  return Encode(data, options, false)->width;
}

void SaveBarcodeBmp(std::string_view data, const TBarcodeOptions& options,
                    const std::string& path) {
  SaveBmp(RenderBarcode(data, options), path);
}

}  // namespace qrv
