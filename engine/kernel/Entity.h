#pragma once
#include <cstdint>

#include "engine/kernel/HashName.h"

class b2Contact;
struct b2Manifold;
struct b2ContactImpulse;

namespace VMRFILESYSTEM
{
struct SOpenFile;
}

namespace VMRKERNEL
{

// What the file system hands to OnMessage when an asynchronous read completes.
struct SEntityMessage
{
    static constexpr uint32_t KIND_FILE_READ = 4;

    uint32_t Kind = 0;                            // 4 = asynchronous file read completed
    int32_t File = -1;                            // handle of the file concerned
    VMRFILESYSTEM::SOpenFile* OpenFile = nullptr; // its open-file record
    void* Data = nullptr;                         // the buffer that was read into
};

// Base of everything the kernel drives. The slot order is fixed; reserved
// slots keep their places and nothing overrides or calls them.
class CEntity
{
public:
    virtual ~CEntity() = default;                                  // 0
    virtual uint32_t GetTypeId() const { return TypeId; }          // 1
    virtual bool OnMessage(SEntityMessage* message) = 0;           // 2
    virtual bool Reserved3(uint32_t) { return false; }             // 3
    virtual bool Reserved4(uint32_t) { return false; }             // 4
    virtual bool Reserved5(uint32_t) { return false; }             // 5
    virtual bool Reserved6(uint32_t) { return false; }             // 6
    virtual void BeginContact(b2Contact*) {}                       // 7
    virtual void Reserved8() {}                                    // 8
    virtual bool Reserved9(uint32_t) { return false; }             // 9
    virtual void PreSolve(b2Contact*, const b2Manifold*) {}        // 10
    virtual void PostSolve(b2Contact*, const b2ContactImpulse*) {} // 11
    virtual void EndContact(b2Contact*) {}                         // 12
    virtual bool Init() { return true; }                           // 13
    virtual bool Update() { return true; }                         // 14: true = finished
    virtual bool PostUpdate() { return true; }                     // 15
    virtual bool Draw() { return true; }                           // 16
    virtual bool Exit() { return true; }                           // 17
    virtual bool Start() { return true; }                          // 18
    virtual bool Reserved19() { return true; }                     // 19
    virtual bool Reserved20() { return true; }                     // 20
    virtual const char* GetClassName() = 0;                        // 21: also sets the type id

protected:
    // Subclasses pass their own class name so the type id is right from construction.
    explicit CEntity(const char* className) : TypeId(HashName(className)) {}
    void SetTypeIdFromName(const char* className) { TypeId = HashName(className); }

    uint32_t TypeId = 0;
};

} // namespace VMRKERNEL

// Keys under which the game registers its entities; they also fix the call order.
constexpr uint32_t ENTITY_KEY_GAMEDATA = 256;
constexpr uint32_t ENTITY_KEY_MENU = 512;
constexpr uint32_t ENTITY_KEY_GAMECONTROL = 1024;
constexpr uint32_t ENTITY_KEY_RACEMENU = 4096;
