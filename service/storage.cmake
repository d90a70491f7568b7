# The buffer of postponed messages, the storage engine interface and the store
# front that picks the engine.
add_library(holdvane_storage STATIC
  buffer.cpp
  storage.cpp
)
target_link_libraries(holdvane_storage PUBLIC holdvane_lmdb kestrow_event libev)

holdvane_test(holdvane_storage_tests
  SOURCES
    tests/storage_buffer_test.cpp
    tests/storage_front_test.cpp
  LIBS holdvane_storage
)
