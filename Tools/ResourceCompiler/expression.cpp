/*
 * Evaluates C-style integer expressions in resource scripts by recursive descent over a token
 * cursor. Binary climbs ten precedence levels; Unary handles prefix operators; Primary reads
 * numbers, names (through the caller's resolver) and parenthesised subexpressions. Every binary
 * operator works on the low 32 bits of its operands. EvaluateStyle reuses the same evaluator to
 * split a style expression into bits to set and bits cleared with NOT.
 */
#include "expression.h"

#include <cctype>

namespace flx::rc {

namespace {

// Deep enough for any real expression; keeps a run of '(' or '-' from exhausting the stack.
constexpr int kMaxNesting = 200;

class Evaluator {
public:
    Evaluator(TokenCursor& cursor, const NameResolver& resolve) : cursor_(cursor), resolve_(resolve) {}

    // Binary operators from loosest (level 0: ||) to tightest (level 9: * / %).
    int64_t Binary(int level)
    {
        if (level == kLevels)
            return Unary();
        // The left operand comes from the next tighter level, then the loop keeps one level's
        // operators left-associative: 10-3-2 is (10-3)-2 = 5.
        int64_t value = Binary(level + 1);
        while (true) {
            const Token& token = cursor_.Peek();
            // A non-punctuator maps to an empty op, which no level accepts, so the loop ends
            // there.
            std::string op = token.kind == Token::Kind::Punctuator ? token.text : std::string();
            if (!OperatorAt(level, op))
                return value;
            // `| NOT` belongs to a style expression, not to this one.
            if (op == "|" && IsNot(cursor_.Peek(1)))
                return value;
            Location where = token.where;
            cursor_.Next();
            int64_t right = Binary(level + 1);
            value = Apply(op, value, right, where);
        }
    }

    int64_t Unary()
    {
        // Every '(' and every prefix operator passes through Unary, so this guard counts both
        // kinds of nesting. The depth is undone on exit even when an exception passes.
        Nest nest(*this);
        const Token& token = cursor_.Peek();
        if (token.Is("-") || token.Is("~") || token.Is("!") || token.Is("+")) {
            std::string op = cursor_.Next().text;
            int64_t operand = Unary();
            // '!' gives 1 for 0 and 0 otherwise; '+' returns its operand unchanged.
            return op == "-" ? -operand : op == "~" ? ~operand : op == "!" ? (operand == 0 ? 1 : 0) : operand;
        }
        return Primary();
    }

    int64_t Primary()
    {
        const Token& token = cursor_.Next();
        switch (token.kind) {
        case Token::Kind::Number:
            return token.number;
        case Token::Kind::Identifier: {
            // The resolver decides what names mean; an empty result is reported as an unknown
            // name.
            auto value = resolve_(token);
            if (!value)
                throw ScriptError(token.where, "unknown name '" + token.text + "'");
            return *value;
        }
        case Token::Kind::Punctuator:
            if (token.text == "(") {
                int64_t value = Binary(0);
                // The error points at whatever token stands where the ')' should be.
                if (!cursor_.Accept(")"))
                    throw ScriptError(cursor_.Peek().where, "expected ')'");
                return value;
            }
            break;
        default:
            break;
        }
        throw ScriptError(token.where, token.kind == Token::Kind::End
                                           ? "expected a number, found the end of the file"
                                           : "expected a number, found '" + token.text + "'");
    }

    static bool IsNot(const Token& token)
    {
        // Matches NOT in any letter case, so 'not' and 'Not' also count.
        return token.kind == Token::Kind::Identifier && token.text.size() == 3 && std::toupper(token.text[0]) == 'N' &&
               std::toupper(token.text[1]) == 'O' && std::toupper(token.text[2]) == 'T';
    }

private:
    static constexpr int kLevels = 10;

    struct Nest {
        explicit Nest(Evaluator& evaluator) : evaluator(evaluator)
        {
            if (++evaluator.depth_ > kMaxNesting)
                throw ScriptError(evaluator.cursor_.Peek().where, "expression nested too deeply");
        }
        ~Nest() { --evaluator.depth_; }
        Evaluator& evaluator;
    };

    static bool OperatorAt(int level, const std::string& op)
    {
        switch (level) {
        case 0:
            return op == "||";
        case 1:
            return op == "&&";
        case 2:
            return op == "|";
        case 3:
            return op == "^";
        case 4:
            return op == "&";
        case 5:
            return op == "==" || op == "!=";
        case 6:
            return op == "<" || op == ">" || op == "<=" || op == ">=";
        case 7:
            return op == "<<" || op == ">>";
        case 8:
            return op == "+" || op == "-";
        default:
            return op == "*" || op == "/" || op == "%";
        }
    }

    static int64_t Apply(const std::string& op, int64_t left, int64_t right, const Location& where)
    {
        // Kept to 32 bits at each step, so that nothing overflows 64.
        auto low = [](int64_t value) { return static_cast<int64_t>(static_cast<uint32_t>(value)); };
        // Both sides are cut to their low 32 bits, zero-extended, before any operator. So -1
        // becomes 4294967295, and -1 < 0 yields 0.
        left = low(left);
        right = low(right);
        if (op == "||")
            return (left != 0 || right != 0) ? 1 : 0;
        if (op == "&&")
            return (left != 0 && right != 0) ? 1 : 0;
        if (op == "==")
            return left == right ? 1 : 0;
        if (op == "!=")
            return left != right ? 1 : 0;
        if (op == "<")
            return left < right ? 1 : 0;
        if (op == ">")
            return left > right ? 1 : 0;
        if (op == "<=")
            return left <= right ? 1 : 0;
        if (op == ">=")
            return left >= right ? 1 : 0;
        if (op == "|")
            return left | right;
        if (op == "^")
            return left ^ right;
        if (op == "&")
            return left & right;
        auto unsignedLeft = static_cast<uint64_t>(left);
        auto unsignedRight = static_cast<uint64_t>(right);
        // Shift counts use only their low five bits, so 1 << 33 is 1 << 1 = 2; the result is cut
        // back to 32 bits.
        if (op == "<<")
            return low(static_cast<int64_t>(unsignedLeft << (right & 31)));
        // The left side is already zero-extended, so this acts as a logical shift: 0x80000000 >> 4
        // gives 0x08000000.
        if (op == ">>")
            return left >> (right & 31);
        if (op == "+")
            return low(static_cast<int64_t>(unsignedLeft + unsignedRight));
        if (op == "-")
            return low(static_cast<int64_t>(unsignedLeft - unsignedRight));
        // The product is computed on unsigned 64 bits and cut back, so 0x10000 * 0x10000 gives 0.
        if (op == "*")
            return low(static_cast<int64_t>(unsignedLeft * unsignedRight));
        // Division and remainder use the truncated values; a zero divisor throws a script error
        // instead of trapping.
        if (right == 0)
            throw ScriptError(where, "division by zero");
        return op == "/" ? left / right : left % right;
    }

    TokenCursor& cursor_;
    const NameResolver& resolve_;
    int depth_ = 0;
};

}  // namespace

int64_t EvaluateExpression(TokenCursor& cursor, const NameResolver& resolve)
{
    Evaluator evaluator(cursor, resolve);
    // Starting at level 0 reads a whole expression; it stops at the first token that no level
    // accepts and leaves that token for the caller.
    return evaluator.Binary(0);
}

StyleValue EvaluateStyle(TokenCursor& cursor, const NameResolver& resolve)
{
    StyleValue style;
    Evaluator evaluator(cursor, resolve);
    // Each '|'-separated term either adds to set or, after NOT, adds a single unary operand to
    // cleared. For example, WS_CHILD | NOT WS_VISIBLE gives set = WS_CHILD and cleared =
    // WS_VISIBLE.
    do {
        if (Evaluator::IsNot(cursor.Peek())) {
            cursor.Next();
            style.cleared |= static_cast<uint32_t>(evaluator.Unary());
        } else {
            // Binary(0) stops before a '|' that is followed by NOT, so the loop's Accept takes
            // that '|' and the next pass sees the NOT.
            style.set |= static_cast<uint32_t>(evaluator.Binary(0));
        }
    } while (cursor.Accept("|"));
    return style;
}

}  // namespace flx::rc
