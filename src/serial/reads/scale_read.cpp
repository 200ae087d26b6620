#include "serial/reads/scale_read.hpp"

#include "serial/feed/reader_hub.hpp"

namespace velmora {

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

Task<void> readScale(ResponseWriter& w, const ScaleTarget& target, bool checkAsk,
                     const ScaleReadSteps& steps) {
  LineTap tap;
  auto tapped = co_await readerHub().tap(target.request, target.port, tap, checkAsk);
  if (tapped.refusal) {
    writeTextError(w, tapped.refusal);
  } else if (tapped.reader) {
    co_await steps.besideFeed(*tapped.reader, tap);
  } else {
    co_await steps.ownPort();
  }
}

}  // namespace velmora
