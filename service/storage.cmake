# The store front: picks the engine from the "storage" value.
add_library(holdvane_storage STATIC
  storage.cpp
)
target_link_libraries(holdvane_storage PUBLIC holdvane_lmdb holdvane_mongo)

holdvane_test(holdvane_storage_tests
  SOURCES
    tests/storage_front_test.cpp
  LIBS holdvane_storage
)
