/*
 * Holds a name, a guarded pointer to a query dataset and an auto-edit flag, and puts an open,
 * browsing dataset into Edit when a bound control asks while auto-edit is on.
 */
#include "data/dataset/DataSource.h"

namespace data {

DataSource::DataSource(const QString& name, QueryDataset* dataset, QObject* parent)
    : QObject(parent), dataset_(dataset)
{
    setObjectName(name);
}

QueryDataset* DataSource::DataSet() const
{
    return dataset_;
}

void DataSource::SetDataSet(QueryDataset* dataset)
{
    // Pointing at the same dataset emits nothing, so controls rebind only on a real change.
    if (dataset_ == dataset)
        return;
    dataset_ = dataset;
    Q_EMIT dataSetReplaced();
}

bool DataSource::AutoEdit() const
{
    return autoEdit_;
}

void DataSource::SetAutoEdit(bool on)
{
    autoEdit_ = on;
}

void DataSource::Edit()
{
    if (!autoEdit_ || !dataset_ || !dataset_->Active())
        return;
    if (dataset_->State() == DatasetState::Browse)
        dataset_->Edit();
}

} // namespace data
