// coursekit: builds a runnable course folder from a course's readable sources.
//   coursekit SOURCE-FOLDER COURSE-FOLDER

#include "tools/coursekit/CourseKit.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: coursekit SOURCE-FOLDER COURSE-FOLDER\n");
        return 2;
    }
    // Pictures are painted off screen; no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication qt(qtArgc, argv);
    std::string error;
    if (!coursekit::BuildCourse(argv[1], argv[2], error)) {
        std::fprintf(stderr, "coursekit: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
