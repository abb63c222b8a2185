/*
 * Sends and applies one dataset for the family descriptors: SendDataSet writes an update closed by
 * a zero byte, and ApplyDataSet reads a dataset between two refresh notifications, phase 0 before
 * and phase 1 after.
 */
#include "net/DDLFamily.h"

bool SendDataSet(const DataSetOps& ops, const void* ds, netkit::Replica& object, uint8_t id) {
    netkit::MsgWriter msg;
    if (!object.BeginUpdate(msg, id)) return false;
    ops.serialize(ds, msg);
    msg.PutU8(0);
    object.SendUpdate(msg, ops.reliable);
    ops.counters().CountSent();
    return true;
}

void ApplyDataSet(const DataSetOps& ops, void* ds, netkit::MsgReader& msg, bool creation, netkit::Replica& object,
                  int id, uint32_t station) {
    netkit::Operation op;
    op.kind = netkit::Operation::kRefresh;
    op.object = &object;
    op.dataSetId = id;
    op.station = station;
    op.creation = creation;
    netkit::NotifyOperation(op, 0);
    ops.deserialize(ds, msg);
    ops.counters().CountReceived();
    netkit::NotifyOperation(op, 1);
}
