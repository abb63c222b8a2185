// The generated families and the namespace on one station: identifiers,
// registration, updates as messages, descriptors, iteration and deletion.
#include <algorithm>
#include <cstring>

#include "platform/netkit/Wire.h"
#include "tests/net/NetTestSupport.h"

namespace {

// One captured outgoing message: its bytes as handed to the send tap, and whether it was asked to
// go reliably.
struct Sent {
    std::vector<uint8_t> bytes;
    bool reliable;
};

class FamilyTest : public KitTest {
protected:
    // Installs the send tap after the base fixture has built the kit, so each message a test sends
    // is recorded in sent, in sending order.
    void SetUp() override {
        KitTest::SetUp();
        kit->SetSendTap([this](const std::vector<uint8_t>& b, bool reliable) { sent.push_back({b, reliable}); });
    }
    // Builds the hex of the six-byte prefix that an update message starts with: the update marker
    // byte, the object's handle as four bytes, then the dataset index as one byte. Tests append
    // the expected record bytes to it.
    static std::string Header(const netkit::Replica& r, int id) {
        netkit::MsgWriter w;
        w.PutU8(netkit::kWireUpdate);
        w.PutU32(r.Handle());
        w.PutU8(static_cast<uint8_t>(id));
        return Hex(w.Bytes());
    }
    std::vector<Sent> sent;
};

TEST_F(FamilyTest, ClassIdentifiersFollowTheSchemaOrder) {
    struct Case {
        const char* name;
        uint32_t id;
        uint32_t expected;
    } cases[] = {
        {"NetMessage", NetMessage::StaticClassId(), 12}, {"NetHealth", NetHealth::StaticClassId(), 13},
        {"NetObject", NetObject::StaticClassId(), 14},   {"NetCrate", NetCrate::StaticClassId(), 15},
        {"NetEvent", NetEvent::StaticClassId(), 16},     {"NetStates", NetStates::StaticClassId(), 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id, c.expected) << c.name;
        netkit::ReplicaClass* d = kit->FindClass(c.expected);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_STREQ(d->GetClassName(), c.name);
        EXPECT_TRUE(d->IsA(c.expected));
        EXPECT_FALSE(d->IsA(netkit::kGlobalClassId)) << c.name;
        EXPECT_TRUE(d->IsAKindOf(netkit::kGlobalClassId)) << c.name;
        // Picks a game class identifier other than the one under test (13 when testing 12, else
        // 12), so the check shows that a class is not a kind of its sibling.
        EXPECT_FALSE(d->IsAKindOf(c.expected == 12 ? 13 : 12)) << c.name;
    }
    // The six game classes take 12 to 17, so the counter stands at the next free identifier, 18.
    EXPECT_EQ(netkit::ClassIdCounter(), 18u);

    // The schema database gives each class declaration its identifier.
    for (const Case& c : cases) {
        const netkit::SchemaDecl* d = const_cast<netkit::SchemaDb&>(kit->Schema()).Find(c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->classId, c.expected);
    }

    // A new kit after this one gives the same identifiers again.
    MakeKit();
    // The rebuilt kit assigns identifiers afresh in the same schema order, so the last class still
    // gets 17 and the counter is back at 18 instead of growing.
    EXPECT_EQ(NetStates::StaticClassId(), 17u);
    EXPECT_EQ(netkit::ClassIdCounter(), 18u);
}

TEST_F(FamilyTest, CountersRegisterOncePerTypeInClassOrder) {
    std::vector<std::string> names;
    for (const netkit::DataSetCounters* c : netkit::DataSetCounters::Registered()) names.push_back(c->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"NetMatrix", "Effect", "Health", "TextLine", "Loc", "States"}));

    NetEvent* ev = NetEvent::Create(-1);
    ASSERT_NE(ev, nullptr);
    uint64_t before = Effect::Counters().Sent();
    ev->Update();
    // A NetEvent holds two Effect datasets, dsHost and dsClient, and Update sends one message per
    // dataset, so the Effect counter grows by exactly 2.
    EXPECT_EQ(Effect::Counters().Sent(), before + 2);

    // Destroying the kit empties the counter registry and zeroes the per-type counts.
    kit.reset();
    EXPECT_TRUE(netkit::DataSetCounters::Registered().empty());
    EXPECT_EQ(Effect::Counters().Sent(), 0u);
}

TEST_F(FamilyTest, UpdateSendsOneMessagePerDatasetInMemoryOrder) {
    NetEvent* ev = NetEvent::Create(-1);
    ASSERT_NE(ev, nullptr);
    ev->dsClient.nType = 1;
    ev->dsClient.fX = 1.0f;
    ev->dsClient.fY = 2.0f;
    ev->dsClient.fZ = 3.0f;
    ev->dsClient.nHit = 2;
    ASSERT_TRUE(ev->Update());
    ASSERT_EQ(sent.size(), 2u);
    // Effect fields go on the wire in name order (fX, fY, fZ, nHit, nType), so nType 1 comes last,
    // after nHit 2. One more byte follows the 20-byte record.
    EXPECT_EQ(Hex(sent[0].bytes), Header(*ev, 1) + "0000803f" "00000040" "00004040" "02000000" "01000000" "00");
    // dsHost was left at its start values, which serialise as 20 zero bytes.
    EXPECT_EQ(Hex(sent[1].bytes), Header(*ev, 2) + std::string(40, '0') + "00");

    // One dataset on its own; a dataset of another object sends nothing.
    sent.clear();
    NetEvent* other = NetEvent::Create(-1);
    EXPECT_TRUE(ev->UpdateDataSet(&ev->dsHost));
    ASSERT_EQ(sent.size(), 1u);
    // Only the six-byte prefix is compared: dsHost carries index 2, as in the full update above.
    EXPECT_EQ(Hex(sent[0].bytes, 0, 6), Header(*ev, 2));
    sent.clear();
    // A dataset that belongs to another object is refused with false, and nothing is sent.
    EXPECT_FALSE(ev->UpdateDataSet(&other->dsHost));
    EXPECT_TRUE(sent.empty());
}

// Locations and the lobby's text line (it carries the ready flag) are reliable.
TEST_F(FamilyTest, OnlyLocationAndTextLineUpdatesAreReliable) {
    struct Case {
        const char* what;
        netkit::Replica* object;
        std::vector<bool> reliable;
    } cases[] = {
        {"NetObject: Loc then States", NetObject::Create(-1), {true, false}},
        {"NetHealth", NetHealth::Create(-1), {false, false}},
        {"NetCrate", NetCrate::Create(-1), {false}},
        {"NetMessage", NetMessage::Create(-1), {true}},
        {"NetStates", NetStates::Create(-1), {false}},
    };
    for (const Case& c : cases) {
        sent.clear();
        ASSERT_NE(c.object, nullptr) << c.what;
        // Each object is fresh. The reliability flags are compared in sending order, so the vector
        // length also checks how many messages each class sends.
        ASSERT_TRUE(c.object->Update());
        std::vector<bool> got;
        for (const Sent& s : sent) got.push_back(s.reliable);
        EXPECT_EQ(got, c.reliable) << c.what;
    }
}

TEST_F(FamilyTest, ReceiveAcceptsOnlyTheClassDatasets) {
    // 64 zero bytes are enough input for each record tested here, so acceptance depends only on
    // the dataset index.
    std::vector<uint8_t> zeros(64, 0);
    struct Case {
        netkit::Replica* object;
        int id;
        bool accepted;
    } cases[] = {
        {NetEvent::Create(-1), 1, true},  {NetEvent::Create(-1), 2, true}, {NetEvent::Create(-1), 3, false},
        {NetCrate::Create(-1), 2, false}, {NetCrate::Create(-1), 0, false},
    };
    for (const Case& c : cases) {
        netkit::MsgReader r(zeros.data(), zeros.size());
        netkit::ReplicaClass* d = kit->FindClass(c.object->ClassIdOf());
        // NetEvent knows only indexes 1 and 2; NetCrate accepts neither 0 nor 2.
        EXPECT_EQ(d->ReceiveDataSet(*c.object, r, c.id, 1), c.accepted) << c.id;
        if (!c.accepted) {
            // A refused dataset must leave the reader where it was, consuming no bytes.
            EXPECT_EQ(r.Position(), 0u);
        }
    }
    NetEvent* ev = NetEvent::Create(-1);
    ev->dsHost.nType = 9;
    std::string text;
    netkit::ReplicaClass* d = kit->FindClass(NetEvent::StaticClassId());
    EXPECT_TRUE(d->GetDataSetFieldText(*ev, "dsHost", "nType", text));
    EXPECT_EQ(text, "9");
    // NetEvent has no dataset named dsLoc, so the lookup fails even though Effect has an nType
    // field.
    EXPECT_FALSE(d->GetDataSetFieldText(*ev, "dsLoc", "nType", text));
}

TEST_F(FamilyTest, IterationIsAscendingAndSkipsDeletedObjects) {
    std::vector<NetCrate*> made;
    for (int i = 0; i < 5; ++i) made.push_back(NetCrate::Create(-1));
    // Crates are listed in iteration order, which matches creation order because identifiers rise
    // with each creation.
    EXPECT_EQ(Objects<NetCrate>(), made);
    for (size_t i = 1; i < made.size(); ++i) EXPECT_LT(made[i - 1]->ObjectId(), made[i]->ObjectId());

    // Deleting inside the walk: the walk goes on to the next object.
    std::vector<NetCrate*> visited;
    // Deleting the current object must neither end the walk nor skip the object after it.
    for (netkit::Selection<NetCrate> it; !it.EndReached(); ++it) {
        visited.push_back(*it);
        if (*it == made[1] || *it == made[2]) {
            EXPECT_TRUE((*it)->Delete());
        }
    }
    EXPECT_EQ(visited, made);
    EXPECT_EQ(Objects<NetCrate>(), (std::vector<NetCrate*>{made[0], made[3], made[4]}));
    // Deleted objects stay allocated and marked until the kit dispatches; a second Delete on them
    // returns false.
    EXPECT_TRUE(made[1]->IsBeingDeleted());
    EXPECT_FALSE(made[1]->Delete());
    kit->Dispatch();  // frees the deleted ones

    netkit::Selection<NetEvent> empty;
    EXPECT_TRUE(empty.EndReached());
    // On an empty selection, dereferencing gives nullptr, and stepping past the end stays at the
    // end.
    EXPECT_EQ(*empty, nullptr);
    ++empty;
    EXPECT_TRUE(empty.EndReached());

    // Classes keep their own lists.
    NetEvent* ev = NetEvent::Create(-1);
    EXPECT_EQ(Objects<NetEvent>(), std::vector<NetEvent*>{ev});
    EXPECT_EQ(Objects<NetCrate>().size(), 3u);
}

TEST_F(FamilyTest, MasterAndDuplicaOperations) {
    NetStates* s = NetStates::Create(-1);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsADuplicationMaster());
    EXPECT_FALSE(s->IsADuplica());
    EXPECT_FALSE(s->Refresh());
    // Outside a session nothing can be published.
    EXPECT_FALSE(s->Publish(-1));
    EXPECT_FALSE(s->IsPublished());
    EXPECT_EQ(s->ClassIdOf(), 17u);
    EXPECT_NE(s->ObjectId(), 0u);

    // A chosen identifier is taken when free and this station's.
    NetStates* chosen = NetStates::Create(100);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ObjectId(), 100u);
    // An identifier already taken, and the identifier 0, are both refused with nullptr.
    EXPECT_EQ(NetStates::Create(100), nullptr);
    EXPECT_EQ(NetStates::Create(0), nullptr);
}

// Identifiers: the kit never hands out one the game chose itself, and an
// object made before the session is refused when published in it (the other
// station would drop it as nobody's).
TEST_F(FamilyTest, ObjectIdentifiersAreNeverHandedOutTwice) {
    NetStates* first = NetStates::Create(-1);
    ASSERT_NE(first, nullptr);
    // Takes the identifier the kit would otherwise hand out next.
    NetStates* chosen = NetStates::Create(static_cast<int32_t>(first->ObjectId() + 1));
    ASSERT_NE(chosen, nullptr);
    NetStates* next = NetStates::Create(-1);
    ASSERT_NE(next, nullptr);
    // Automatic identifiers skip any the game chose, while still rising in creation order.
    EXPECT_NE(next->ObjectId(), chosen->ObjectId());
    EXPECT_GT(next->ObjectId(), chosen->ObjectId());  // still in creation order

    ASSERT_TRUE(kit->CreateSession("KestrivalTest"));
    EXPECT_FALSE(first->Publish(-1));
    EXPECT_FALSE(first->IsPublished());
    EXPECT_TRUE(log.Contains("was made outside the session"));
    NetStates* inSession = NetStates::Create(-1);
    ASSERT_NE(inSession, nullptr);
    // An object made inside the session gets an identifier of the hosting station, so it can be
    // published there.
    EXPECT_EQ(netkit::StationOf(inSession->ObjectId()), netkit::kStationHost);
    EXPECT_TRUE(inSession->Publish(-1));
}

TEST_F(FamilyTest, FailedAllocationsGiveNull) {
    // The predicate is asked about each allocation by tag and number; returning true makes just
    // that allocation fail, here one inside NetEvent creation.
    netkit::SetAllocFailure([](const char* tag, int line) { return std::strcmp(tag, "NetEventDDL") == 0 && line == 10; });
    EXPECT_EQ(NetEvent::Create(-1), nullptr);
    // Only the matching site fails, so crate creation still succeeds.
    EXPECT_NE(NetCrate::Create(-1), nullptr);
    // An empty function turns failure injection off.
    netkit::SetAllocFailure({});
    EXPECT_NE(NetEvent::Create(-1), nullptr);

    // A descriptor whose allocation fails leaves its class unknown.
    kit.reset();
    // The failure is set before the kit is built, so it hits the crate class descriptor during kit
    // start-up; it is cleared right after.
    netkit::SetAllocFailure([](const char* tag, int line) { return std::strcmp(tag, "NetCrateDDL") == 0 && line == 45; });
    MakeKit();
    netkit::SetAllocFailure({});
    EXPECT_EQ(kit->FindClass(15), nullptr);
    EXPECT_EQ(NetCrate::Create(-1), nullptr);
    // The missing class is reported by its identifier in hexadecimal: 15 as f.
    EXPECT_TRUE(log.Contains("DOClass for class ID f cannot be found."));
    // Only the crate class is lost; the NetEvent descriptor (16) is still registered.
    EXPECT_NE(kit->FindClass(16), nullptr);
}

TEST_F(FamilyTest, NamespaceRegistersOnceAndDescribesTheSameBytes) {
    KestrivalNamespace::Register();
    KestrivalNamespace::Register();
    int found = 0;
    // Counts how often the game namespace occurs in the linked list of registered namespaces; the
    // second Register must not add it again.
    for (netkit::NamespaceRecord* ns = netkit::NamespaceRecord::Head(); ns; ns = ns->Next())
        found += ns == &KestrivalNamespace::Instance();
    EXPECT_EQ(found, 1);
    // The kit's own namespace stands first, so its classes take 2 to 11.
    EXPECT_NE(netkit::NamespaceRecord::Head(), &KestrivalNamespace::Instance());
    EXPECT_EQ(KestrivalNamespace::Instance().UseCount(), 1);
    EXPECT_EQ(KestrivalNamespace::Instance().Flags(), 0);

    netkit::ByteRep rep;
    // Describe appends to rep instead of replacing it, so two calls hold the 3893-byte description
    // twice, and the halves must match byte for byte.
    EXPECT_TRUE(KestrivalNamespace::Instance().Describe(rep));
    EXPECT_TRUE(KestrivalNamespace::Instance().Describe(rep));
    ASSERT_EQ(rep.Bytes().size(), 2u * 3893u);
    EXPECT_TRUE(std::equal(rep.Bytes().begin(), rep.Bytes().begin() + 3893, rep.Bytes().begin() + 3893));
    EXPECT_STREQ(kit->ApplicationName(), "Kestrival");
}

// A plain test without the fixture, so no kit exists at first and creating an object fails.
TEST(KitLifetime, OnlyOneKitAtATimeAndNoObjectsWithoutOne) {
    EXPECT_EQ(NetEvent::Create(-1), nullptr);
    netkit::KitOptions o;
    o.loopbackOnly = true;
    o.discoveryPort = FreeLoopbackPort();
    LogCapture log;
    netkit::Kit first(&InitKestrivalNetworking, o);
    EXPECT_TRUE(first.IsCreated());
    {
        // While one kit exists, a second one constructs but reports not created. Destroying it at
        // the end of the block leaves the first kit in place.
        netkit::Kit second(&InitKestrivalNetworking, o);
        EXPECT_FALSE(second.IsCreated());
    }
    EXPECT_EQ(netkit::Kit::Get(), &first);
    EXPECT_NE(NetEvent::Create(-1), nullptr);
}

}  // namespace
