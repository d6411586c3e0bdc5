#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The show's security switches: object 0 of the settings array, made with
// every switch off whenever the show is served without it.
class ShowSecuritySettings : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 337;
    static constexpr unsigned int ArrayId = 32;
    static constexpr unsigned int ObjectId = 0;

    ShowSecuritySettings() = default;
    ~ShowSecuritySettings() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The login verifies passwords.
    bool securityOn = false;
    // Stored and copied for the user interface.
    bool allowGuestLogin = false;
    // With security on, an empty password is accepted only with this set.
    bool allowBlankPasswords = false;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ShowSecuritySettings);
