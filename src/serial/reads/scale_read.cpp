#include "serial/reads/scale_read.hpp"

#include "serial/feed/reader_hub.hpp"

namespace velmora {
namespace {

Task<void> serveScaleRead(ResponseWriter& w, const Request& r, const ScaleClass& scales,
                          const portCatalog& catalog, const ScaleReadSteps& steps) {
  auto target = readScaleTarget(w, r, scales, catalog, steps.weighs);
  if (!target) co_return;
  LineTap tap;
  auto tapped = co_await readerHub().tap(target->request, target->port, tap, steps.weighs);
  if (tapped.refusal) {
    writeTextError(w, tapped.refusal);
  } else if (tapped.reader) {
    co_await steps.besideFeed(w, target->request, target->port, *tapped.reader, tap);
  } else if (tapped.own) {
    co_await steps.ownPort(w, target->request, target->port);
  }
  // Else the client left while the read waited for the port's reader.
}

}  // namespace

std::optional<ScaleTarget> readScaleTarget(ResponseWriter& w, const Request& r,
                                           const ScaleClass& scales, const portCatalog& catalog,
                                           bool withOptions) {
  ScaleRequest request = readScaleRequest(r, scales);
  if (Error refused = withOptions ? optionsRefusal(request) : Error()) {
    writeTextError(w, refused);
    return std::nullopt;
  }
  auto chosen = choosePort(request, catalog);
  if (chosen.err) {
    writeTextError(w, chosen.err);
    return std::nullopt;
  }
  return ScaleTarget{std::move(request), std::move(chosen.value)};
}

Handler scaleReadHandler(ScaleClass scales, const portCatalog& catalog, ScaleReadSteps steps) {
  return [scales = std::move(scales), &catalog, steps](ResponseWriter& w, const Request& r) {
    return serveScaleRead(w, r, scales, catalog, steps);
  };
}

}  // namespace velmora
