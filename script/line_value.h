#pragma once
// The value of a line whose command's work goes on after the command has
// returned (an image, a series of images: the file created last is known
// only when the last image has ended). The command hands out the value it
// has so far, and the work's end sets the line's value once (End). Every
// road that hands the line's value out takes it from here: the variables
// the line stored the value in are set to it, and an automation client's
// answer, which waits for the work's end, carries it.
//
// GUI thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace script {

class LineValue {
public:
    explicit LineValue(std::string soFar) : soFar_(std::move(soFar)), value_(soFar_) {}
    LineValue(const LineValue&) = delete;
    LineValue& operator=(const LineValue&) = delete;

    // What the command returned: the value the line's evaluation went on
    // with.
    const std::string& SoFar() const { return soFar_; }
    // The line's value: what the command returned until the work's end,
    // then what the work made.
    const std::string& Value() const { return value_; }
    bool Ended() const { return ended_; }

    // The line stored the value (a variable took it): `store` takes the
    // value the work's end sets.
    void StoredBy(std::function<void(const std::string& value)> store) { stores_.push_back(std::move(store)); }

    // The work has ended with `value`: the line's value from now on, given
    // to every store. Once only.
    void End(const std::string& value)
    {
        if (ended_)
            return;
        ended_ = true;
        value_ = value;
        for (const auto& store : stores_)
            store(value_);
        stores_.clear();
    }

private:
    std::string soFar_;
    std::string value_;
    bool ended_ = false;
    std::vector<std::function<void(const std::string&)>> stores_;
};

} // namespace script
