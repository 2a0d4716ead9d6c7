/*
 * Receives the key functions that KeyControl::execute selects and the VOX, COMP, NB1 and NB2 steps
 * that KnobControl forwards. Operations with a transceiver get 0 or 1 from KeyControl, following
 * its rx2 tuning state; the rest act without one. Apart from the two state queries, the calls go
 * to each registered observer in turn.
 */
#pragma once

// Observer of the key panel and the knobs, implemented by the host. The order of the
// operations is the host's virtual-table layout; the four `reserved...` positions are never
// called here but keep the layout.
class KeyControlItem
{
public:
    virtual void reservedLeading0() {}
    virtual void reservedLeading1() {}
    virtual void key0Long() = 0;
    virtual void key1Long() = 0;
    virtual void key5Long() = 0;
    virtual void reservedAfterKey5Long() {}
    virtual void key10Long() = 0;
    virtual void key9Long() = 0;
    // One operation for six keys, so the observer cannot tell which of them was held.
    virtual void keys32To37Long() = 0;
    virtual void key55Long() = 0;
    virtual void keys56To57Long() = 0;
    virtual void key4Long() = 0;
    virtual void keys51To52Long() = 0;
    virtual void enterLong() = 0;
    virtual void keys49To50Long() = 0;
    virtual void key0Short(unsigned int transceiver) = 0;
    virtual void key1Short(unsigned int transceiver) = 0;
    virtual void key3(unsigned int transceiver) = 0;
    virtual void key4Short(unsigned int transceiver) = 0;
    virtual void key5Short() = 0;
    virtual void key6() = 0;
    virtual void key7Short(unsigned int transceiver) = 0;
    virtual void key7Long(unsigned int transceiver) = 0;
    virtual void key8Short() = 0;
    virtual void key9Short() = 0;
    virtual void key10Short() = 0;
    virtual void key55Short() = 0;
    virtual void key57Short() = 0;
    virtual void key60() = 0;
    virtual void shiftShort() = 0;
    virtual void key8Long() = 0;
    virtual void key49Short() = 0;
    virtual void key50Short() = 0;
    virtual void key40(unsigned int transceiver) = 0;
    virtual void key33Short(unsigned int transceiver) = 0;
    virtual void key34Short(unsigned int transceiver) = 0;
    virtual void key35Short(unsigned int transceiver) = 0;
    virtual void key36Short(unsigned int transceiver) = 0;
    virtual void key37Short(unsigned int transceiver) = 0;
    virtual void key32Short(unsigned int transceiver) = 0;
    virtual void key58(unsigned int transceiver) = 0;
    virtual void key56Short(unsigned int transceiver) = 0;
    virtual void key59(unsigned int transceiver) = 0;
    virtual void reservedAfterKey59() {}
    // Comes once for a short press; while the key is held it comes again with each timer tick of
    // its Item.
    virtual void zoomAdd(unsigned int transceiver) = 0;
    virtual void zoomSub(unsigned int transceiver) = 0;
    virtual void key51Short(unsigned int transceiver) = 0;
    virtual void key52Short(unsigned int transceiver) = 0;
    virtual void key53(unsigned int transceiver) = 0;
    virtual void key54(unsigned int transceiver) = 0;
    virtual void key41(unsigned int transceiver) = 0;
    virtual void key42(unsigned int transceiver) = 0;
    virtual void key43(unsigned int transceiver) = 0;
    virtual void key44(unsigned int transceiver) = 0;
    virtual void key45(unsigned int transceiver) = 0;
    virtual void key46(unsigned int transceiver) = 0;
    // Must have taken effect by the time it returns, since KeyControl asks ritState right
    // afterwards to update its own flag.
    virtual void switchRit(unsigned int transceiver) = 0;
    virtual void switchXit(unsigned int transceiver) = 0;
    virtual bool ritState(unsigned int transceiver) = 0;
    virtual bool xitState(unsigned int transceiver) = 0;
    virtual void ritLong(unsigned int transceiver) = 0;
    virtual void xitLong(unsigned int transceiver) = 0;
    // Short presses give 0 to 20 and long presses 21 to 41: the first indexed key sends 0 or 21.
    virtual void indexedFunction(int index) = 0;
    // The index runs from 0 to 10, the same for short and long presses.
    virtual void select(unsigned int transceiver, int index) = 0;
    virtual void stepsVOX(int value) = 0;
    virtual void stepsCOMP(int value) = 0;
    virtual void stepsNB1(int value) = 0;
    virtual void stepsNB2(int value) = 0;
    virtual void enterShort() = 0;

protected:
    // Protected and not virtual: outside code cannot delete an observer through this type, and no
    // destructor entry enters the table layout.
    ~KeyControlItem() = default;
};
