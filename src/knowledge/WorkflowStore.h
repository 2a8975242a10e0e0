#pragma once

#include <QString>

namespace ixo {

// The workflows the user has taught the program.
class WorkflowStore {
public:
    virtual ~WorkflowStore() = default;

    // No workflow is saved.
    virtual bool isEmpty() const = 0;
    // One line per saved workflow, at most `limit`, joined by line breaks, without a trailing
    // one.
    virtual QString index(int limit) const = 0;
};

} // namespace ixo
