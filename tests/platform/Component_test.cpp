/*
 * Checks that an owner lists the components made with it in creation order, that one freed by
 * another holder leaves that list, that the owner frees the rest newest first, and that Name and
 * Tag keep what is set.
 */
#include "Component.h"

#include "Classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Notes its own end in a shared log.
class TLoggedComponent : public TComponent {
public:
    TLoggedComponent(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner), FLog(log)
    {
        SetName(std::move(name));
    }
    // Logging in the destructor makes the log's order the order in which the components are freed.
    ~TLoggedComponent() override { FLog.push_back(Name()); }

private:
    std::vector<std::string>& FLog;
};

TEST(ComponentTest, AnOwnerFreesWhatItStillOwnsLastCreatedFirst)
{
    std::vector<std::string> log;
    {
        TComponent owner;
        auto* first = new TLoggedComponent(&owner, "first", log);
        auto* second = new TLoggedComponent(&owner, "second", log);
        auto third = std::make_unique<TLoggedComponent>(&owner, "third", log);
        ASSERT_EQ(owner.ComponentCount(), 3);
        EXPECT_EQ(owner.Components(0), first);
        EXPECT_EQ(owner.Components(1), second);
        EXPECT_EQ(second->Owner(), &owner);
        // Freed by its holder first, it leaves the owner's care.
        third.reset();
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_THROW(owner.Components(2), EListError);
    }
    // third was freed by reset inside the block; leaving the block frees owner, which then frees
    // second before first.
    EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
}

TEST(ComponentTest, NameAndTagAreTheHolders)
{
    TComponent component;
    EXPECT_EQ(component.Owner(), nullptr);
    EXPECT_EQ(component.Name(), "");
    EXPECT_EQ(component.Tag(), 0);
    component.SetName("message");
    // 5000000000 is above the 32-bit range, so Tag keeps at least 64 bits.
    component.SetTag(5000000000);
    EXPECT_EQ(component.Name(), "message");
    EXPECT_EQ(component.Tag(), 5000000000);
}

} // namespace
