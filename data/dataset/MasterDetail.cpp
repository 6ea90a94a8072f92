// The master-detail chain: a detail re-queries with its master's key whenever
// the master's current row changes, pending changes of details end before an
// operation on their master, and a re-query that fails leaves the detail
// stale, so that the next operation on it or a move of its master tries
// again instead of showing another node's rows.
#include "data/dataset/QueryDatasetImpl.h"

namespace data {

// A new detail row that would be stored without a master record: its link
// column got no key when the row was started and none was written into it
// since. Without the link column in the statement, the master's current row
// counts.
bool QueryDataset::Impl::orphan() const
{
    if (!master || edit.kind() != Pending::Insert)
        return false;
    const int link = q->FieldIndex(linkColumn);
    if (link >= 0)
        return edit.value(link).isNull();
    return master->d->currentKeyOf(masterKeyField).isNull();
}

// A new row in a detail needs a master row to belong to.
void QueryDataset::Impl::checkMasterRow() const
{
    if (master && master->d->currentKeyOf(masterKeyField).isNull())
        fail(QStringLiteral("Cannot add a record: the master dataset %1 has no current record "
                            "to attach it to")
                 .arg(master->Name()));
}

// Before an operation on this dataset: each detail's pending change is posted
// if changed and dropped if not, deepest first. While this dataset has a
// pending change of its own, the details' changes are left alone.
void QueryDataset::Impl::endDetailChanges()
{
    if (edit.active())
        return;
    for (QueryDataset* detail : details) {
        if (!detail->d->active)
            continue;
        detail->d->endDetailChanges();
        detail->EndPendingChange();
    }
}

void QueryDataset::Impl::requeryDetails()
{
    for (QueryDataset* detail : details)
        detail->d->requeryFromMaster();
}

// This dataset no longer shows what its master's current row says. Its rows
// go (unless a change is pending on them, which must not be lost), and so do
// those of its details, which can only follow once it is right again.
void QueryDataset::Impl::markStale(bool dropRowsToo)
{
    if (!active)
        return;
    stale = true;
    if (dropRowsToo && !edit.active()) {
        Q_EMIT q->aboutToReset();
        abandonQuery();
        emitCurrent();
    }
    for (QueryDataset* detail : details)
        detail->d->markStale(true);
}

void QueryDataset::Impl::requeryFromMaster()
{
    if (!active)
        return;
    try {
        // A change still pending here is not thrown away by the re-query.
        q->EndPendingChange();
    } catch (...) {
        markStale(false);
        throw;
    }
    Q_EMIT q->aboutToReset();
    try {
        runQuery(0);
    } catch (...) {
        abandonQuery();
        emitCurrent();
        markStale(true);
        throw;
    }
    stale = false;
    Q_EMIT q->reset();
    emitCurrent();
    requeryDetails();
}

// Runs a failed re-query again before an operation goes on. A detail whose
// master is stale too starts at the top of the chain.
void QueryDataset::Impl::ensureFresh()
{
    if (!active || !stale)
        return;
    if (master && master->d->stale) {
        master->d->ensureFresh();
        if (!stale)
            return;
    }
    if (master) {
        requeryFromMaster();
        return;
    }
    q->Refresh();
}

} // namespace data
