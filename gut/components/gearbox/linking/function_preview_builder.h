#pragma once

#include "gearbox/model/fixture.h"

#include "system/qorlib/string.h"

#include <initializer_list>
#include <vector>

namespace GearBox {

// Under which function-preview folders of a media server's tree one of its
// libraries appears, and what kind of folder they are: each family of
// servers files its libraries its own way. A builder does its work when it
// is made and is then a read-only value.
//
// A library name is one path component (PathBuilder::PathComponent); a
// name that is not gets no folder, so that no server writes outside its
// function previews.
class FunctionPreviewBuilder {
public:
    // The folders of the base family: library types 1 media, 2 effects, 5
    // masks, 9 3D objects; any other type gets none.
    FunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType);
    FunctionPreviewBuilder(FunctionPreviewBuilder const&) = default;
    FunctionPreviewBuilder& operator=(FunctionPreviewBuilder const&) = default;
    virtual ~FunctionPreviewBuilder();

    // Each ends in "/", in the order the library's data is written.
    virtual std::vector<qor::cstring> const& GetFunctionPreviews() const { return m_functionPreviews; }
    // "MediaFolder", "EffectFolder", ...; empty with no folder.
    virtual qor::cstring const& GetFunctionPreviewName() const { return m_functionPreviewName; }
    // No family stores a library's URL below its folders.
    virtual bool IsLibraryPreviewSupported() const { return m_libraryPreviewSupported; }

protected:
    // Nothing built yet.
    FunctionPreviewBuilder();
    // The base family's table with another folder for media.
    FunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType, qor::cstring const& mediaFolder);

    // '//FunctionPreview/' + key + "/".
    static qor::cstring Preview(char const* key);
    // False, with a Warning, for a name that is not one path component.
    static bool IsUsable(qor::cstring const& libraryName);
    // The folders of one row of a family's table, each followed by the
    // library part; the last one built is returned.
    qor::cstring const& Add(std::initializer_list<qor::cstring> folders, qor::cstring const& libraryPart,
                            char const* kind);
    // The mask, object (warps apart) and other rows, which the Talvane and
    // Elation families share.
    qor::cstring const& AddMaskObjectOrDefault(qor::cstring const& libraryName, unsigned int libraryType,
                                               qor::cstring const& libraryPart);

private:
    std::vector<qor::cstring> m_functionPreviews;
    qor::cstring m_functionPreviewName;
    bool m_libraryPreviewSupported = false;
};

// X-Agora, Pylo and the QL servers: the standard folders hold their data
// directly in the function's folder.
class TalvaneFunctionPreviewBuilder : public FunctionPreviewBuilder {
public:
    TalvaneFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType);
};

// Elation's eMotion servers.
class ElationFunctionPreviewBuilder : public FunctionPreviewBuilder {
public:
    ElationFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType);
};

// Green Hippo and Mbox servers: the base family with another media key.
class GreenHippoFunctionPreviewBuilder : public FunctionPreviewBuilder {
public:
    GreenHippoFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType);
};

class VoskFunctionPreviewBuilder : public FunctionPreviewBuilder {
public:
    VoskFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType);
};

// The servers polled over HTTP: one media folder whatever the type.
class KestrineFunctionPreviewBuilder : public FunctionPreviewBuilder {
public:
    explicit KestrineFunctionPreviewBuilder(qor::cstring const& libraryName);
};

class FunctionPreviewBuilderFactory {
public:
    // The family that the product name in the server's tree chooses, built
    // for the library; the base family without a product name.
    static FunctionPreviewBuilder GetFunctionPreviewBuilder(Fixture fixture, qor::cstring const& libraryName,
                                                            unsigned int libraryType);
};

} // namespace GearBox
