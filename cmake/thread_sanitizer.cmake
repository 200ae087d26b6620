# The ThreadSanitizer build (VELMORA_TSAN, build-tsan/, make test-tsan): the
# service, its libraries, the tests and the stand-in programs are all built
# with -fsanitize=thread.
#
# Asio keeps its own memory and orders some of its hand-offs with fences,
# neither of which ThreadSanitizer can follow: a handler's or a coroutine
# frame's block that one thread frees into its cache and reuses still
# carries the last owner's accesses, and GCC's ThreadSanitizer does not
# model atomic_thread_fence at all. This build switches both off with
# Asio's own settings, so that every block comes from and goes back to the
# sanitizer's allocator and every hand-off goes through a mutex or an
# atomic it sees:
#   BOOST_ASIO_DISABLE_SMALL_BLOCK_RECYCLING   handler and operation blocks
#   BOOST_ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING   coroutine frames
#   BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=0   the per-thread cache that
#     the two above do not reach (executor functions, strand hand-offs,
#     cancellation slots): with no slots, every block is a plain new/delete
#   BOOST_ASIO_DISABLE_FENCED_BLOCK   no fences around handler calls; the
#     scheduler's queues already hand handlers over under a mutex
#   BOOST_ASIO_DISABLE_STD_ATOMIC   Asio's reference counts (of executors
#     shared between strands) then come from Boost's atomic_count, whose
#     decrement is one acquire-release operation, where with std::atomic
#     Asio releases and then fences
if(VELMORA_SANITIZE)
  message(FATAL_ERROR "VELMORA_TSAN and VELMORA_SANITIZE cannot be combined: build them apart")
endif()
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)
add_compile_definitions(
  BOOST_ASIO_DISABLE_SMALL_BLOCK_RECYCLING
  BOOST_ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING
  BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=0
  BOOST_ASIO_DISABLE_FENCED_BLOCK
  BOOST_ASIO_DISABLE_STD_ATOMIC)
