// The replies travel by value in queued signals: each is default-built,
// copied and named as a meta type.

#include "parlo/messages/citp_fptc.h"
#include "parlo/messages/citp_msex_eein.h"
#include "parlo/messages/citp_msex_elin.h"
#include "parlo/messages/citp_msex_elup.h"
#include "parlo/messages/citp_msex_glei.h"
#include "parlo/messages/citp_msex_lsta.h"
#include "parlo/messages/citp_msex_mein.h"
#include "parlo/messages/citp_msex_thumbnail.h"

#include <gtest/gtest.h>

#include <QMetaType>

namespace {

// An empty fixture; it lets the one test below run for each reply type in the list.
template <typename Reply>
class CitpMetaTypeTest : public ::testing::Test {};

using Replies = ::testing::Types<CITP::Msg_MSEX_ELTH, CITP::Msg_MSEX_ETHN, CITP::Msg_MSEX_ELIN, CITP::Msg_MSEX_MEIN,
                                 CITP::Msg_MSEX_EEIN, CITP::Msg_MSEX_GLEI, CITP::Msg_MSEX_LSTA, CITP::Msg_MSEX_ELUP,
                                 CITP::Msg_FPTC_PTCH>;
TYPED_TEST_SUITE(CitpMetaTypeTest, Replies);

TYPED_TEST(CitpMetaTypeTest, ARegisteredReplyIsBuiltAndCopiedByItsMetaType)
{
    QMetaType const type = QMetaType::fromType<TypeParam>();
    int const id = qRegisterMetaType<TypeParam>(type.name());
    // The id from registering under the type's own name must be what a lookup by that name gives,
    // or the name would lead to another type.
    EXPECT_EQ(QMetaType::fromName(type.name()).id(), id);
    EXPECT_TRUE(QByteArray(type.name()).startsWith("CITP::Msg_"));
    void* const built = type.create();
    ASSERT_NE(built, nullptr);
    // A default-built reply has read no bytes, so it counts as valid with a message size of 0.
    EXPECT_TRUE(static_cast<TypeParam*>(built)->IsValid());
    void* const copied = type.create(built);
    EXPECT_EQ(static_cast<TypeParam*>(copied)->GetMessageSize(), 0u);
    // create hands over ownership, so both objects go back through the same meta type, which knows
    // their destructor.
    type.destroy(copied);
    type.destroy(built);
}

} // namespace
