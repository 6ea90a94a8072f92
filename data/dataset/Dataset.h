// The dataset layer: a connection to one SQLite file, query datasets with a
// current row, fields and edit states, and the master-detail chain between
// them. Windows never talk to SQLite; they call these operations and bind
// their controls through a DataSource (DataSource.h).
//
// Names follow the vocabulary the rest of the program uses (Open, First,
// FieldByName, Post ...), so that a handler reads like the behaviour it
// implements. This header gathers the layer's public headers.
#pragma once

#include "data/dataset/ChangeHistory.h"
#include "data/dataset/Connection.h"
#include "data/dataset/DataError.h"
#include "data/dataset/Field.h"
#include "data/dataset/QueryDataset.h"
#include "data/dataset/WaitCursor.h"
