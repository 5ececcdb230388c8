#pragma once
// Data compiled into the program, looked up by resource name.
#include <cstddef>
#include <string_view>

struct Resource {
    const unsigned char* data = nullptr;  // followed by a zero byte
    std::size_t size = 0;
    bool IsValid() const { return data != nullptr; }
    const char* AsText() const { return reinterpret_cast<const char*>(data); }
};

// "TABLES_SQL": the catalog schema script. An unknown name gives an invalid resource.
Resource FindResource(std::string_view name);
