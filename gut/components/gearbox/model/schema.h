/*
 * Names the keys and paths under which values sit in a media server's tree, as functions grouped
 * into structs by branch. Fixed texts come back as const references, while texts built from
 * arguments come back by value. The structs hold no data and serve as scopes; the exception is the
 * product class made from a type number, which keeps that number and builds its paths from it. A
 * caller passes such a path on to the object that owns the tree, as when a test hands
 * Product::Name() to AddNode.
 */
#pragma once

#include "lightinglayer/lumadex/library/lumadex_func_ref.h"
#include "system/qorlib/string.h"

#include <string>
#include <vector>

namespace GearBox {

// Decimal: no sign, no leading zeros, no grouping.
template <class T>
qor::cstring number_to_string(T const& value)
{
    // The overload of std::to_string decides the text, so a type narrower than int is promoted
    // first: a char 'A' gives "65" and not the letter.
    return qor::cstring(std::to_string(value));
}

// Where each item of a media server's tree lives, whatever protocol fills
// it: key names, branch paths, product and preview paths. Every node of
// the LAN reads and writes these texts, so they stand byte for byte.
namespace Schema {

// Shares its name with the enclosing namespace, so code outside writes Schema::Schema::Name(),
// while Product and the other branches need the namespace name just once.
struct Schema {
    static qor::cstring const& Name();
    static qor::cstring const& Number();
    static qor::cstring const& LibraryCount();
    static qor::cstring const& ElementCount();
    static qor::cstring const& DmxRangeMin();
    static qor::cstring const& DmxRangeMax();
    static qor::cstring const& AddressMin();
    static qor::cstring const& AddressMax();
    static qor::cstring const& AddressRange();
    static qor::cstring const& Url();
    static qor::cstring const& Sha1ImageHash();
    static qor::cstring const& SerialNumber();
    static qor::cstring const& VersionTimestamp();
    static qor::cstring const& Width();
    static qor::cstring const& Height();
    static qor::cstring const& Length();
    static qor::cstring const& Fps();
    static qor::cstring const& TypeId();
    static qor::cstring const& FixtureId();
    static qor::cstring const& Status();
    static qor::cstring const& Ready();
    static qor::cstring const& Refreshing();
    static qor::cstring const& Constructing();
    static qor::cstring const& Online();
    static qor::cstring const& Offline();
    static qor::cstring const& Major();
    static qor::cstring const& Minor();
    static qor::cstring const& Version();
    static qor::cstring const& TcpIpAddress();
    static qor::cstring const& Type();
    static qor::cstring const& State();
    static qor::cstring const& Product();
    static qor::cstring const& Libraries();
    static qor::cstring const& Layers();
    static qor::cstring const& FunctionPreview();

    // Function-reference texts: function id ":" feature id, joined by ",".
    static qor::cstring const& MediaFunction();
    static qor::cstring const& Media2Function();
    static qor::cstring const& ObjectFunction();
    static qor::cstring const& EffectFunctionOne();
    static qor::cstring const& EffectFunctionTwo();
    static qor::cstring const& EffectFunctionThree();
    // Returned by value because the text depends on the argument. References 3 with feature 1 and
    // 4 with feature 2 read "3:1,4:2"; the order of the vector is part of the text.
    static qor::cstring FunctionReferenceText(std::vector<Lumadex::FuncRef> const& references);
};

struct Product {
    static qor::cstring const& Path();
    static qor::cstring const& PathNoTrailingSep();
    // The branch keys; the branches themselves are the scopes of the same
    // names below (the CITP one spelt Citp).
    static qor::cstring const& CITP();
    // Shares its name with the struct below. Product::Kestrine() calls this function, while
    // Product::Kestrine::Path() reaches the struct, because a name before :: is looked up among
    // types and namespaces. Used alone as a type, the struct needs the struct keyword in front.
    static qor::cstring const& Kestrine();

    // Gives the whole path "//Product/Name", not the bare key, so it goes to AddNode as it is;
    // Number() likewise gives "//Product/Number". Joining it to Path() would name the branch
    // twice.
    static qor::cstring const& Name();
    static qor::cstring const& Number();
    static qor::cstring const& UUID();
    static qor::cstring const& ProductName();
    static qor::cstring const& Protocol();
    static qor::cstring const& RX5KId();
    static qor::cstring const& TcpIpAddress();
    static qor::cstring const& Type();
    static qor::cstring const& State();
    static qor::cstring const& AutoPatchInfo();
    static qor::cstring const& MajorVersion();
    static qor::cstring const& MinorVersion();

    // Differs from the CITP() function in letter case, so neither name hides the other.
    struct Citp {
        static qor::cstring const& Path();
        static qor::cstring const& MajorVersion();
        static qor::cstring const& MinorVersion();
        struct Fixture {
            static qor::cstring const& Path();
            static qor::cstring const& Id();
        };
    };

    struct Kestrine {
        static qor::cstring const& Path();
        static qor::cstring const& MajorVersion();
        static qor::cstring const& MinorVersion();
        struct Fixture {
            static qor::cstring const& Path();
            static qor::cstring const& Id();
        };
    };

    struct Fixture {
        static qor::cstring const& Path();
        static qor::cstring const& Id();
    };

    // The product paths of one show type, made anew on each call.
    class TypeId {
    public:
        // Explicit, so a plain number is not taken for a set of paths by accident. Nothing but the
        // number is stored.
        explicit TypeId(unsigned int typeId) : m_typeId(typeId) {}

        qor::cstring Path() const;
        qor::cstring ProductId() const;
        qor::cstring ManufacturerId() const;
        qor::cstring Manufacturer() const;
        // Cannot be called TypeId like its siblings' pattern would suggest, since a member
        // function may not bear the name of its own class.
        qor::cstring GetTypeId() const;
        qor::cstring Name() const;
        qor::cstring RevisionId() const;
        qor::cstring ConfigId() const;
        // Needs two numbers, the stored type and the fixture passed in, so one object serves any
        // number of fixtures of its type.
        qor::cstring FixtureId(unsigned int fixtureId) const;

    private:
        qor::cstring Key(char const* key) const;

        unsigned int m_typeId;
    };
};

struct Libraries {
    static qor::cstring const& Path();
    static qor::cstring const& Status();
};

struct Layers {
    static qor::cstring const& Path();
};

struct FunctionPreview {
    static qor::cstring const& Path();
    static qor::cstring const& PathNoTrailingSep();
    static qor::cstring const& Status();

    struct Effect {
        static qor::cstring const& Path();
        static qor::cstring const& PathNoTrailingSep();
    };
    struct Object {
        static qor::cstring const& Path();
        static qor::cstring const& PathNoTrailingSep();
    };
    struct Media {
        static qor::cstring const& Path();
        static qor::cstring const& PathNoTrailingSep();
        // "//FunctionPreview/" and the references' text, no separator after.
        static qor::cstring PreviewPath(std::vector<Lumadex::FuncRef> const& references);
        // Chosen for a string literal too, as a literal does not convert to a vector of
        // references.
        static qor::cstring PreviewPath(qor::cstring text);
        static qor::cstring PreviewPath(unsigned int functionId, unsigned int featureId);
    };
    struct Media2 {
        static qor::cstring const& Path();
        static qor::cstring const& PathNoTrailingSep();
        static qor::cstring PreviewPath(std::vector<Lumadex::FuncRef> const& references);
        static qor::cstring PreviewPath(qor::cstring text);
        static qor::cstring PreviewPath(unsigned int functionId, unsigned int featureId);
    };
    struct Mask {
        static qor::cstring const& Path();
        static qor::cstring const& PathNoTrailingSep();
    };
};

} // namespace Schema
} // namespace GearBox
