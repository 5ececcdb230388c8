/*
 * Builds the metadata page's fixed set of attribute rows and binds them to one file at a time.
 * Each category constructor creates its attribute objects through AddAttribs, and AttribTree
 * creates the five categories once. SetProperties then walks tree, category and attribute in turn,
 * handing each attribute the field of props that carries its name.
 */
#include "AttribTree.h"

#include <wx/intl.h>

// wxTRANSLATE in the subclass constructors only marks the literal for the translation catalog; the
// lookup happens here.
AttribCategory::AttribCategory(const wxString& untranslatedName) : m_name(wxGetTranslation(untranslatedName)) {}

void AttribCategory::SetProperties(int64_t fileId, const PropertiesPtr& props)
{
    // Each attribute is looked up by its bound property's name. The file id goes with it, so later
    // actions and Reload know which file the row shows.
    for (const AttribPtr& attrib : m_attribs)
        attrib->SetProperty(fileId, props->Find(attrib->GetName()));
}

AttribCategoryFile::AttribCategoryFile() : AttribCategory(wxTRANSLATE("File"))
{
    // The order of the template arguments is the order of the rows within the category.
    AddAttribs<AttribFileName, AttribFilePath, AttribFileSize, AttribFileReadonly, AttribFileType,
               AttribDateTimeOriginal, AttribDateTimeModify, AttribSoftware>();
}

AttribCategoryPicture::AttribCategoryPicture() : AttribCategory(wxTRANSLATE("Picture"))
{
    AddAttribs<AttribImageWidth, AttribImageHeight, AttribQuality, AttribPictureStyle>();
}

AttribCategoryShooting::AttribCategoryShooting() : AttribCategory(wxTRANSLATE("Shooting"))
{
    AddAttribs<AttribAperture, AttribShutterSpeed, AttribIso, AttribWhiteBalance, AttribFlash,
               AttribExposureProgram, AttribExposureMode, AttribExposureCompensation, AttribMeteringMode,
               AttribFocusMode, AttribFocalLength, AttribFocalLength35efl, AttribCameraOrientation>();
}

AttribCategoryCamera::AttribCategoryCamera() : AttribCategory(wxTRANSLATE("Camera"))
{
    AddAttribs<AttribMake, AttribModel, AttribSerialNumber, AttribLensId>();
}

AttribCategoryAnnotation::AttribCategoryAnnotation() : AttribCategory(wxTRANSLATE("Annotation"))
{
    AddAttribs<AttribTitle, AttribAuthor, AttribCopyright, AttribComment, AttribGpsPosition>();
}

// The order of the categories here is the order the page shows them in.
AttribTree::AttribTree()
    : m_categories{MakeAttribCategory<AttribCategoryFile>(), MakeAttribCategory<AttribCategoryPicture>(),
                   MakeAttribCategory<AttribCategoryShooting>(), MakeAttribCategory<AttribCategoryCamera>(),
                   MakeAttribCategory<AttribCategoryAnnotation>()}
{
}

void AttribTree::SetProperties(const PropertiesPtr& props)
{
    // The file id comes from props itself, so it always matches the fields being bound.
    for (const AttribCategoryPtr& category : m_categories)
        category->SetProperties(props->fileId, props);
}

AttribTreePtr MakeAttribTree() { return std::make_shared<AttribTree>(); }
