#include <gtest/gtest.h>

#include "camera/stream/stream_context.hpp"

namespace velmora {
namespace {

TEST(StreamContext, KeepsTheFirstCause) {
  CancelToken request;
  StreamContext ctx(request);
  EXPECT_FALSE(ctx.done());
  ctx.cancel(errDeadlineExceeded);
  ctx.cancel(Error("later"));
  EXPECT_TRUE(ctx.done());
  EXPECT_TRUE(ctx.cause().is(errDeadlineExceeded));
}

TEST(StreamContext, EndsWithoutCauseWhenTheRequestEnds) {
  CancelToken request;
  StreamContext ctx(request);
  bool killed = false;
  CancelCallback onEnd(ctx.token(), [&] { killed = true; });
  request.cancel();
  EXPECT_TRUE(killed);
  ctx.cancel(errDeadlineExceeded);
  EXPECT_FALSE(ctx.cause());
}

TEST(StreamContext, StartsEndedWhenTheRequestHasAlreadyEnded) {
  CancelToken request;
  request.cancel();
  StreamContext ctx(request);
  EXPECT_TRUE(ctx.done());
}

TEST(StreamContext, OutlivedRequestTokenDoesNotReachIt) {
  CancelToken request;
  { StreamContext ctx(request); }
  request.cancel();  // must not touch the destroyed context
}

}  // namespace
}  // namespace velmora
