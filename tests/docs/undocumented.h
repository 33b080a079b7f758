/**
 * @file undocumented.h
 * @brief A header in the shape of quibolink.h with one function left
 * undocumented, which the reference check must report.
 */
#ifndef UNDOCUMENTED_H
#define UNDOCUMENTED_H

/** Documented. */
int documentedFunction(int robotAddr);
int undocumentedFunction(int robotAddr);

#endif /* UNDOCUMENTED_H */
