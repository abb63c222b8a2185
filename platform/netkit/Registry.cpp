// The process-wide registries: class identifiers, namespaces, dataset
// counters, the application name, and the kit's own namespace.
#include <arpa/inet.h>

#include <algorithm>

#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

Kit* g_kit = nullptr;
// Head of a singly linked list threaded through m_next. Register pushes at the front, so the
// newest registration comes first.
NamespaceRecord* g_namespaces = nullptr;

namespace {

const char* g_appName = "";
std::vector<const DataSetCounters*> g_registeredCounters;

// The kit's own namespace: reserves the identifiers of its ten classes and
// describes its built-in types and properties.
class KitNamespace : public NamespaceRecord {
public:
    KitNamespace() : NamespaceRecord(0) {}
    // Reserves the kit's class identifiers by advancing the shared counter, so classes registered
    // after it get higher identifiers.
    void RegisterClasses() override { ClassIdCounter() += kKitClassCount; }
    bool Describe(ByteRep& rep) override {
        // Built once on first use; every later call appends the same bytes.
        static const std::vector<uint8_t> bytes = Build();
        rep.Append(bytes.data(), bytes.size());
        return true;
    }

private:
    static std::vector<uint8_t> Build() {
        struct Entry {
            const char* name;
            uint8_t kind;
            uint32_t w1, w2;
        };
        static const Entry kEntries[] = {
            {"concrete", kDeclProperty, 1, 4}, {"buffered", kDeclProperty, 1, 1},
            {"loopback", kDeclProperty, 1, 1}, {"int64", kDeclSimpleType, 0, 0},
            {"uint64", kDeclSimpleType, 0, 0}, {"int32", kDeclSimpleType, 0, 0},
            {"uint32", kDeclSimpleType, 0, 0}, {"int16", kDeclSimpleType, 0, 0},
            {"uint16", kDeclSimpleType, 0, 0}, {"byte", kDeclSimpleType, 0, 0},
            {"bool", kDeclSimpleType, 0, 0}, {"float", kDeclSimpleType, 0, 0},
            {"double", kDeclSimpleType, 0, 0}, {"real", kDeclSimpleType, 0, 0},
            {"dohandle", kDeclSimpleType, 0, 0}, {"char", kDeclSimpleType, 0, 0},
            {"unicodechar", kDeclSimpleType, 0, 0}, {"ansichar", kDeclSimpleType, 0, 0},
            {"string", kDeclSimpleType, 0, 0}, {"buffer", kDeclSimpleType, 0, 0},
            {"buffertail", kDeclSimpleType, 0, 0}, {"cstr", kDeclSimpleType, 0, 0},
            {"vector", kDeclTemplate, 1, 0}, {"list", kDeclTemplate, 1, 0},
            {"queue", kDeclTemplate, 1, 0}, {"constant", kDeclProperty, 16, 1},
            {"update_upon_request", kDeclProperty, 16, 1}, {"unreliable", kDeclProperty, 2, 1},
            {"extrapolation_filter", kDeclProperty, 80, 1}, {"station_filter", kDeclProperty, 64, 1},
            {"upon_request_filter", kDeclProperty, 16, 1}, {"reliable", kDeclProperty, 2, 1},
            {"variable", kDeclProperty, 2, 1},
        };
        SchemaWriter w;
        // The list length is written first from the table size, so adding an entry needs no other
        // change.
        w.BeginList(static_cast<uint32_t>(std::size(kEntries)));
        for (const Entry& e : kEntries) {
            if (e.kind == kDeclProperty)
                w.Property(e.name, "DOCore", e.w1, e.w2);
            else if (e.kind == kDeclTemplate)
                w.Template(e.name, "DOCore", e.w1);
            else
                w.SimpleType(e.name, "DOCore");
        }
        return w.Bytes();
    }
};
KitNamespace g_kitNamespace;

}  // namespace

NamespaceRecord& KitNamespaceRecord() { return g_kitNamespace; }
const char* ApplicationNameSet() { return g_appName; }

std::string AddrText(const ENetAddress& a) {
    in_addr in{};
    // a.host is used as stored, in network byte order, while the port is printed as its plain
    // integer value.
    in.s_addr = a.host;
    return std::string(inet_ntoa(in)) + ":" + std::to_string(a.port);
}

uint32_t& ClassIdCounter() {
    // A function-local static, so it is initialised before first use even by a registration that
    // runs during static initialisation.
    static uint32_t counter = kFirstClassId;
    return counter;
}

namespace {
std::function<bool(const char*, int)> g_allocFailure;
}

void* TaggedAlloc(size_t size, const char* tag, int line) {
    // A test hook may force a failure for a given tag and line; otherwise an allocation that fails
    // also returns null instead of throwing.
    if (g_allocFailure && g_allocFailure(tag, line)) return nullptr;
    return ::operator new(size, std::nothrow);
}

void SetAllocFailure(std::function<bool(const char* tag, int line)> fail) { g_allocFailure = std::move(fail); }

// Keeps the pointer, not a copy, so the caller's string must outlive every later read; null
// becomes the empty string.
void SetApplicationName(const char* name) { g_appName = name ? name : ""; }

std::string StationUrl::ToString() const {
    in_addr in{};
    // ipv4 is kept in host byte order and converted only for printing.
    in.s_addr = htonl(ipv4);
    return "prudp:/address=" + std::string(inet_ntoa(in)) + ";port=" + std::to_string(port);
}

void DataSetCounters::Init(int release) {
    auto& list = g_registeredCounters;
    // Zero registers and any other value unregisters; both are idempotent, and unregistering also
    // zeroes the sent and received counts.
    if (release == 0) {
        if (m_registered) return;
        m_registered = true;
        list.push_back(this);
    } else if (m_registered) {
        m_registered = false;
        m_sent = m_received = 0;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

const std::vector<const DataSetCounters*>& DataSetCounters::Registered() { return g_registeredCounters; }

void NamespaceRecord::Register() {
    if (m_registered) return;
    m_registered = true;
    m_next = g_namespaces;
    g_namespaces = this;
}

NamespaceRecord* NamespaceRecord::Head() { return g_namespaces; }

void NamespaceRecord::Unlink() {
    // Walks pointers to links, so the head and inner nodes are unlinked the same way; a record not
    // in the list leaves the list unchanged but is still reset.
    for (NamespaceRecord** p = &g_namespaces; *p; p = &(*p)->m_next) {
        if (*p == this) {
            *p = m_next;
            break;
        }
    }
    m_next = nullptr;
    m_registered = false;
    m_useCount = 0;
}

}  // namespace netkit
