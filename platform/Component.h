// The component base of the run-time layer: an owner that frees what it owns,
// a name and a free integer tag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A component created with an owner is freed by that owner unless it is freed
// before. Whoever holds such a component in a std::unique_ptr must free it
// before its owner goes (the owner would free it a second time).
class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    int64_t Tag() const { return FTag; }
    void SetTag(int64_t tag) { FTag = tag; }

    // The components this one owns, in the order they were created.
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const;

private:
    void RemoveComponent(const TComponent* component);

    TComponent* FOwner;
    std::string FName;
    int64_t FTag = 0;
    std::vector<TComponent*> FComponents;
};
