#pragma once

// Runs body, then finish, which also runs when body fails: its own failure
// is then dropped so that body's error reaches the caller. (A destructor
// could not raise finish's own error.)
template <class Body, class Finish> void WithFinally(Body body, Finish finish) {
    try {
        body();
    } catch (...) {
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}
