#pragma once
// The validator of the edit fields that take capitals only (the retyped user name, the
// password): every letter typed or pasted becomes its capital in the current code page, and a
// character the code page lacks is refused, since no stored text can hold it.

#include <QValidator>

class UpperCaseValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override;
};
