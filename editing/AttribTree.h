#pragma once
// The metadata page's 34 attributes in five titled groups, in display order.
// The page keeps one tree for its whole life and binds it to the current
// file's fields at every rebuild.

#include "Attribute.h"

#include <metadata/Properties.h>

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class AttribCategory {
public:
    virtual ~AttribCategory() = default;

    wxString GetName() const { return m_name; }
    const std::vector<AttribPtr>& GetAttribs() const { return m_attribs; }
    // Binds every attribute to the field of props with the attribute's name.
    void SetProperties(int64_t fileId, const PropertiesPtr& props);

protected:
    // The name is translated here, once: a language chosen later shows after a restart.
    explicit AttribCategory(const wxString& untranslatedName);
    template <class... T>
    void AddAttribs()
    {
        (m_attribs.push_back(MakeAttrib<T>()), ...);
    }

private:
    wxString m_name;
    std::vector<AttribPtr> m_attribs;
};

using AttribCategoryPtr = std::shared_ptr<AttribCategory>;

class AttribCategoryFile : public AttribCategory {
public:
    AttribCategoryFile();
};

class AttribCategoryPicture : public AttribCategory {
public:
    AttribCategoryPicture();
};

class AttribCategoryShooting : public AttribCategory {
public:
    AttribCategoryShooting();
};

class AttribCategoryCamera : public AttribCategory {
public:
    AttribCategoryCamera();
};

class AttribCategoryAnnotation : public AttribCategory {
public:
    AttribCategoryAnnotation();
};

template <class T>
AttribCategoryPtr MakeAttribCategory()
{
    return std::make_shared<T>();
}

class AttribTree {
public:
    AttribTree();
    virtual ~AttribTree() = default;

    const std::vector<AttribCategoryPtr>& GetCategories() const { return m_categories; }
    // Binds every attribute to the file that props was read for.
    void SetProperties(const PropertiesPtr& props);

private:
    std::vector<AttribCategoryPtr> m_categories;
};

using AttribTreePtr = std::shared_ptr<AttribTree>;

AttribTreePtr MakeAttribTree();
