/*
 * Holds the out-of-line definition of the store interface's virtual destructor.
 */
#include "deletion/DeletionJournalStore.h"

DeletionJournalStore::~DeletionJournalStore() = default;
