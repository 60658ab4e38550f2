export class Converter {
    constructor() {}
    add() {}
}
