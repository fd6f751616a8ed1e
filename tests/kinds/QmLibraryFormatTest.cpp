/*
 * Runs one start-up and shut-down in the test process itself and looks at the default format
 * library and the filter registry before, between and after. The opening shut-down clears whatever
 * an earlier test may have left, so the null checks do not depend on test order.
 */
#include <gtest/gtest.h>

#include "kinds/QmLibrary.h"
#include "records/QmFilter.h"
#include "records/QmFormatLib.h"
#include "records/QmNumberFilter.h"
#include "records/QmStringFilter.h"

TEST(QmLibrary, StartUpMakesTheDefaultFormatLibraryAndShutDownDeletesIt)
{
    FinalizeLibrary();
    EXPECT_EQ(nullptr, DefaultFormatLibrary());
    EXPECT_EQ(nullptr, DefaultFormatLibraryOwner());

    InitializeLibrary();
    QmFormatLib* library = DefaultFormatLibrary();
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(library, DefaultFormatLibraryOwner().get());
    EXPECT_TRUE(library->GetSearchForward());
    EXPECT_EQ(0, library->GetDictionaryCount());
    EXPECT_EQ(nullptr, library->GetFormat("Sex"));

    // The string and number prototypes stand beside the three timestamp ones.
    EXPECT_EQ(5u, QmFilter::GetRegistryCount());
    // The lookup is by name and yields a general filter, so the cast proves the concrete type.
    EXPECT_NE(nullptr, dynamic_cast<QmStringFilter*>(
                           QmFilter::GetFilterFromRegistry("QmStringFilter").get()));
    EXPECT_NE(nullptr, dynamic_cast<QmNumberFilter*>(
                           QmFilter::GetFilterFromRegistry("QmNumberFilter").get()));

    FinalizeLibrary();
    EXPECT_EQ(nullptr, DefaultFormatLibrary());
    EXPECT_EQ(nullptr, DefaultFormatLibraryOwner());
    EXPECT_EQ(0u, QmFilter::GetRegistryCount());
}
