/*
 * Maps resource names to byte arrays defined in other files. EmbeddedIcons.inc lists each icon
 * once and is included twice: once to declare its arrays and once to add its table entry.
 */
#include "Resources.h"

extern const unsigned char res_TABLES_SQL[];
extern const std::size_t res_TABLES_SQL_size;
extern const unsigned char res_IDR_UNKNOWN_IMAGE[];
extern const std::size_t res_IDR_UNKNOWN_IMAGE_size;
#define VISTREL_ICON(name)                    \
    extern const unsigned char res_##name[]; \
    extern const std::size_t res_##name##_size;
#include "EmbeddedIcons.inc"
#undef VISTREL_ICON

Resource FindResource(std::string_view name)
{
    struct Entry {
        std::string_view name;
        const unsigned char* data;
        const std::size_t* size;
    };
    // Searched linearly on each call. The size is kept by address and read only when a name
    // matches.
    static const Entry entries[] = {
        {"TABLES_SQL", res_TABLES_SQL, &res_TABLES_SQL_size},
        {"IDR_UNKNOWN_IMAGE", res_IDR_UNKNOWN_IMAGE, &res_IDR_UNKNOWN_IMAGE_size},
#define VISTREL_ICON(name) {#name, res_##name, &res_##name##_size},
#include "EmbeddedIcons.inc"
#undef VISTREL_ICON
    };
    for (const Entry& e : entries)
        if (e.name == name)
            return Resource{e.data, *e.size};
    return Resource{};
}
