// Errors as values: wrapping keeps the cause's identity and the HTTP status
// it carries.
#include "base/error.hpp"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Error, WrapKeepsIdentityAndStatus) {
  const Error sentinel("camera.json not found");
  Error wrapped = Error::wrap("loading: ", sentinel);
  EXPECT_EQ(wrapped.message(), "loading: camera.json not found");
  EXPECT_TRUE(wrapped.is(sentinel));
  EXPECT_FALSE(Error("camera.json not found").is(sentinel));

  Error cap = Error::wrap("x: ", Error::withStatus(504, "camera timed out"));
  ASSERT_TRUE(cap.statusReply());
  EXPECT_EQ(cap.statusReply()->status, 504);
  EXPECT_EQ(cap.statusReply()->msg, "camera timed out");
  EXPECT_FALSE(Error("plain").statusReply());
  EXPECT_FALSE(Error());
}
