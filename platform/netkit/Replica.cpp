// Methods of class descriptors and replicated objects (game thread).
#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

bool ReplicaClass::Register() {
    Kit* kit = Kit::Get();
    uint32_t id = m_classId;
    // An identifier above kMaxClassId or one already registered is refused; on refusal the
    // descriptor deletes itself, so the caller must not touch it after false.
    if (!kit || id > kMaxClassId || kit->m->classes.count(id)) {
        Log("class %s cannot be registered with identifier %u", GetClassName(), id);
        delete this;
        return false;
    }
    kit->m->classes[id].desc = this;
    InitializeClass(0);
    return true;
}

bool Replica::Publish(int32_t) {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting || !kit->InSession()) return false;
    ReplicaClass* desc = kit->FindClass(ClassIdOf());
    if (!desc) return false;
    if (StationOf(ObjectId()) != kit->StationIndex()) {
        // Made before the session: the other stations would drop it.
        Log("object %x was made outside the session and cannot be published", m_handle);
        return false;
    }
    MsgWriter w;
    w.PutU8(kWireCreate);
    w.PutU32(m_handle);
    desc->SerializeDataSets(*this, w);
    // The same creation bytes are cached under the handle, for stations that join later, and
    // queued reliably for those already present; Wake is called only after the lock is released.
    m_published = true;
    {
        std::lock_guard<std::mutex> lock(kit->m->mu);
        kit->m->cache[m_handle] = w.Bytes();
        kit->m->out.push_back({w.Bytes(), true});
    }
    kit->m->Wake();
    return true;
}

bool Replica::Update() {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting) return false;
    ReplicaClass* desc = kit->FindClass(ClassIdOf());
    // When UpdateDataSets fails, the cache keeps the creation bytes it last held.
    if (!desc || !desc->UpdateDataSets(*this, nullptr)) return false;
    if (m_published) {
        // A station joining later gets the values last pushed.
        MsgWriter w;
        w.PutU8(kWireCreate);
        w.PutU32(m_handle);
        desc->SerializeDataSets(*this, w);
        std::lock_guard<std::mutex> lock(kit->m->mu);
        kit->m->cache[m_handle] = std::move(w.Bytes());
    }
    return true;
}

bool Replica::UpdateDataSet(const void* dataSet) {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting || !dataSet) return false;
    ReplicaClass* desc = kit->FindClass(ClassIdOf());
    if (!desc) return false;
    if (!desc->UpdateDataSets(*this, dataSet)) {
        Log("update of object %x: the dataset is not one of its members", m_handle);
        return false;
    }
    return true;
}

// Only a non-master copy that is not being deleted can be refreshed; nothing else happens here.
bool Replica::Refresh() { return !m_master && !m_deleting; }

bool Replica::Delete() {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting) return false;
    auto cit = kit->m->classes.find(ClassIdOf());
    if (cit == kit->m->classes.end()) return false;
    // Once m_deleting is set, every later Publish, Update, UpdateDataSet or Delete on this object
    // returns false; the object leaves its class's table and is held in the graveyard rather than
    // destroyed here.
    m_deleting = true;
    cit->second.objects.erase(ObjectId());
    kit->m->graveyard.push_back(this);
    if (m_published) {
        MsgWriter w;
        w.PutU8(kWireDelete);
        w.PutU32(m_handle);
        {
            std::lock_guard<std::mutex> lock(kit->m->mu);
            // Dropping the cached creation keeps later joiners from receiving a deleted object; an
            // unpublished object queued nothing, so it sends no delete either.
            kit->m->cache.erase(m_handle);
            kit->m->out.push_back({w.Bytes(), true});
        }
        kit->m->Wake();
    }
    return true;
}

bool Replica::BeginUpdate(MsgWriter& msg, uint8_t dataSetId) const {
    // Object id 0 is refused here, as the receiving parser refuses it; after this header the wire
    // format expects the dataset bytes and a closing 0 byte.
    if (ObjectId() == 0) {
        Log("update of an object without an identifier");
        return false;
    }
    msg.PutU8(kWireUpdate);
    msg.PutU32(m_handle);
    msg.PutU8(dataSetId);
    return true;
}

void Replica::SendUpdate(const MsgWriter& msg, bool reliable) {
    Kit* kit = Kit::Get();
    if (!kit) return;
    // The tap sees every update, even of unpublished objects or outside a session; only published
    // objects in a session queue it for the network.
    if (kit->m->tap) kit->m->tap(msg.Bytes(), reliable);
    if (m_published && kit->InSession()) kit->m->Queue(msg.Bytes(), reliable);
}

}  // namespace netkit
